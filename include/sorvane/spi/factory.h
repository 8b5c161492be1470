/// @file
/// Factories that build appenders, layouts and filters from properties, and
/// the three process-wide registries that find them by type name.
#ifndef SORVANE_SPI_FACTORY_H
#define SORVANE_SPI_FACTORY_H

#include <memory>
#include <string>

#include <sorvane/appender.h>
#include <sorvane/config.h>
#include <sorvane/helpers/properties.h>
#include <sorvane/helpers/sharedobject.h>
#include <sorvane/layout.h>
#include <sorvane/spi/filter.h>
#include <sorvane/spi/objectregistry.h>

namespace sorvane {
namespace spi {

/// What every factory has: the type name it is registered under, such as
/// "sorvane::ConsoleAppender".
class SORVANE_EXPORT BaseFactory {
 public:
  BaseFactory() = default;
  ///@{
  /// Copyable; a factory holds no state of the base.
  BaseFactory(const BaseFactory&) = default;
  BaseFactory& operator=(const BaseFactory&) = default;
  ///@}
  virtual ~BaseFactory();

  /// The type name the factory is registered under.
  virtual std::string getRegisteredName() = 0;
};

/// Builds an appender from its own subset of the configuration.
class SORVANE_EXPORT AppenderFactory : public BaseFactory {
 public:
  AppenderFactory() = default;
  ///@{
  /// Copyable; a factory holds no state of the base.
  AppenderFactory(const AppenderFactory&) = default;
  AppenderFactory& operator=(const AppenderFactory&) = default;
  ///@}
  ~AppenderFactory() override;

  /// Builds an appender from its keys (the prefix "appender.NAME." removed); null, or an
  /// exception, when it cannot.
  virtual helpers::SharedObjectPtr<Appender> makeObject(const helpers::Properties& properties) = 0;
};

/// Builds a layout; the caller owns it.
class SORVANE_EXPORT LayoutFactory : public BaseFactory {
 public:
  LayoutFactory() = default;
  ///@{
  /// Copyable; a factory holds no state of the base.
  LayoutFactory(const LayoutFactory&) = default;
  LayoutFactory& operator=(const LayoutFactory&) = default;
  ///@}
  ~LayoutFactory() override;

  /// Builds a layout from its keys (the prefix "layout." removed); the caller owns it.
  virtual std::unique_ptr<Layout> makeObject(const helpers::Properties& properties) = 0;
};

/// Builds a filter.
class SORVANE_EXPORT FilterFactory : public BaseFactory {
 public:
  FilterFactory() = default;
  ///@{
  /// Copyable; a factory holds no state of the base.
  FilterFactory(const FilterFactory&) = default;
  FilterFactory& operator=(const FilterFactory&) = default;
  ///@}
  ~FilterFactory() override;

  /// Builds a filter from its keys (the prefix "filters.N." removed).
  virtual helpers::SharedObjectPtr<Filter> makeObject(const helpers::Properties& properties) = 0;
};

///@{
/// The registries of appender, layout and filter factories, keyed by type name.
typedef FactoryRegistry<AppenderFactory> AppenderFactoryRegistry;
typedef FactoryRegistry<LayoutFactory> LayoutFactoryRegistry;
typedef FactoryRegistry<FilterFactory> FilterFactoryRegistry;
///@}

///@{
/// The process-wide registries, created on first use. Applications may put
/// factories of their own and then name them in configuration files.
SORVANE_EXPORT AppenderFactoryRegistry& getAppenderFactoryRegistry();
SORVANE_EXPORT LayoutFactoryRegistry& getLayoutFactoryRegistry();
SORVANE_EXPORT FilterFactoryRegistry& getFilterFactoryRegistry();
///@}

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_FACTORY_H
