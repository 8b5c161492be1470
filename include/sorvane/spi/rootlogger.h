/// @file
/// RootLogger: the logger at the top of every hierarchy.
#ifndef SORVANE_SPI_ROOTLOGGER_H
#define SORVANE_SPI_ROOTLOGGER_H

#include <sorvane/config.h>
#include <sorvane/spi/loggerimpl.h>

namespace sorvane {
namespace spi {

/// Named "root" but found only through Hierarchy::getRoot(). Its effective
/// level is its own level, with no walk. Thread-safe as LoggerImpl.
class SORVANE_EXPORT RootLogger : public LoggerImpl {
 public:
  /// A root of hierarchy h at level ll (which must not be NOT_SET_LOG_LEVEL).
  RootLogger(Hierarchy& h, LogLevel ll);

  LogLevel getChainedLogLevel() const override;

  /// Refuses NOT_SET_LOG_LEVEL with an error. (A Logger handle's setLogLevel
  /// stores any value, even on the root.)
  void setLogLevel(LogLevel ll);

 protected:
  ~RootLogger() override;
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_ROOTLOGGER_H
