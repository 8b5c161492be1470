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

class SORVANE_EXPORT AppenderAttachable {
 public:
  virtual void addAppender(SharedAppenderPtr newAppender) = 0;
  virtual std::vector<SharedAppenderPtr> getAllAppenders() = 0;
  virtual SharedAppenderPtr getAppender(const std::string& name) = 0;
  virtual void removeAllAppenders() = 0;
  virtual void removeAppender(const std::string& name) = 0;
  virtual void removeAppender(SharedAppenderPtr appender) = 0;
  virtual ~AppenderAttachable();
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SPI_APPENDERATTACHABLE_H
