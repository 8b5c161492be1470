/// @file
/// AppenderAttachable: the interface of anything that owns a list of
/// appenders.
#ifndef SORVANE_SPI_APPENDERATTACHABLE_H
#define SORVANE_SPI_APPENDERATTACHABLE_H

#include <string>
#include <vector>

#include <sorvane/appender.h>
#include <sorvane/config.h>

namespace sorvane {
namespace spi {

/// Something appenders can be attached to: a logger. Thread-safe in the implementations of
/// the library (helpers::AppenderAttachableImpl).
class SORVANE_EXPORT AppenderAttachable {
 public:
  /// Attaches an appender; an appender already attached, or a null one, is not added again.
  virtual void addAppender(SharedAppenderPtr newAppender) = 0;
  /// A copy of the list of attached appenders, in the order they were added.
  virtual std::vector<SharedAppenderPtr> getAllAppenders() = 0;
  /// The attached appender of that name, or null.
  virtual SharedAppenderPtr getAppender(const std::string& name) = 0;
  /// Detaches every appender (without closing them).
  virtual void removeAllAppenders() = 0;
  /// Detaches the appender of that name, if attached.
  virtual void removeAppender(const std::string& name) = 0;
  /// Detaches that appender, if attached.
  virtual void removeAppender(SharedAppenderPtr appender) = 0;
  virtual ~AppenderAttachable();
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_APPENDERATTACHABLE_H
