#include <sorvane/spi/factory.h>

namespace sorvane {
namespace spi {

BaseFactory::~BaseFactory() = default;

AppenderFactory::~AppenderFactory() = default;

LayoutFactory::~LayoutFactory() = default;

FilterFactory::~FilterFactory() = default;

// Each registry is created on first use (the language guards the creation of
// a function-local static against concurrent first calls) and kept for the
// life of the process, so that a configuration read while the process exits
// still finds its factories.

AppenderFactoryRegistry& getAppenderFactoryRegistry() {
  static AppenderFactoryRegistry* const registry = new AppenderFactoryRegistry;
  return *registry;
}

LayoutFactoryRegistry& getLayoutFactoryRegistry() {
  static LayoutFactoryRegistry* const registry = new LayoutFactoryRegistry;
  return *registry;
}

FilterFactoryRegistry& getFilterFactoryRegistry() {
  static FilterFactoryRegistry* const registry = new FilterFactoryRegistry;
  return *registry;
}

}  // namespace spi
}  // namespace sorvane
