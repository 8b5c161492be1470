#include <sorvane/spi/factory.h>

namespace sorvane {
namespace spi {

BaseFactory::~BaseFactory() = default;

AppenderFactory::~AppenderFactory() = default;

LayoutFactory::~LayoutFactory() = default;

FilterFactory::~FilterFactory() = default;

// Each registry is created on first use (the language guards the creation of
// a function-local static against concurrent first calls) and destroyed, with
// the factories it holds, at unload.

AppenderFactoryRegistry& getAppenderFactoryRegistry() {
  static AppenderFactoryRegistry registry;
  return registry;
}

LayoutFactoryRegistry& getLayoutFactoryRegistry() {
  static LayoutFactoryRegistry registry;
  return registry;
}

FilterFactoryRegistry& getFilterFactoryRegistry() {
  static FilterFactoryRegistry registry;
  return registry;
}

}  // namespace spi
}  // namespace sorvane
