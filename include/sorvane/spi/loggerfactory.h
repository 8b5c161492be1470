/// @file
/// LoggerFactory: makes logger implementations for a hierarchy.
#ifndef SORVANE_SPI_LOGGERFACTORY_H
#define SORVANE_SPI_LOGGERFACTORY_H

#include <string>

#include <sorvane/config.h>

namespace sorvane {

class Hierarchy;
class Logger;

namespace spi {

/// Makes a new, unlinked logger; the hierarchy links it into its tree.
/// Owned by the hierarchy it is given to.
class SORVANE_EXPORT LoggerFactory {
 public:
  /// A new logger named name in hierarchy h, not yet linked to a parent.
  virtual Logger makeNewLoggerInstance(const std::string& name, Hierarchy& h) = 0;
  virtual ~LoggerFactory();
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_LOGGERFACTORY_H
