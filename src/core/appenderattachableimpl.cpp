#include <sorvane/helpers/appenderattachableimpl.h>

#include <algorithm>

#include "sharedguard.h"

namespace sorvane {

namespace spi {
AppenderAttachable::~AppenderAttachable() = default;
}  // namespace spi

namespace helpers {

AppenderAttachableImpl::AppenderAttachableImpl()
    : listMutex(thread::createNewMutex()), appenderCount(0) {}

AppenderAttachableImpl::~AppenderAttachableImpl() {
  // Release the appenders before the lock goes: releasing may run an
  // appender's destructor, which must not find the list half torn down.
  appenders.clear();
  appenderCount.store(0, std::memory_order_relaxed);
  thread::deleteMutex(listMutex);
}

void AppenderAttachableImpl::addAppender(SharedAppenderPtr newAppender) {
  if (newAppender.get() == nullptr) {
    getLogLog().warn("Tried to add NULL appender");
    return;
  }
  thread::Guard guard(listMutex);
  if (std::find(appenders.begin(), appenders.end(), newAppender) == appenders.end()) {
    appenders.push_back(newAppender);
    appenderCount.store(appenders.size(), std::memory_order_release);
  }
}

std::vector<SharedAppenderPtr> AppenderAttachableImpl::getAllAppenders() {
  thread::Guard guard(listMutex);
  return appenders;
}

SharedAppenderPtr AppenderAttachableImpl::getAppender(const std::string& name) {
  thread::Guard guard(listMutex);
  for (const SharedAppenderPtr& appender : appenders) {
    if (appender->getName() == name) return appender;
  }
  return SharedAppenderPtr();
}

void AppenderAttachableImpl::removeAllAppenders() {
  // The references are dropped after the lock is left, so that an appender
  // destroyed by the release never runs its destructor under the list lock.
  std::vector<SharedAppenderPtr> released;
  {
    thread::Guard guard(listMutex);
    released.swap(appenders);
    appenderCount.store(0, std::memory_order_release);
  }
}

void AppenderAttachableImpl::removeAppender(const std::string& name) {
  removeAppender(getAppender(name));
}

void AppenderAttachableImpl::removeAppender(SharedAppenderPtr appender) {
  if (appender.get() == nullptr) {
    getLogLog().warn("Tried to remove NULL appender");
    return;
  }
  SharedAppenderPtr released;
  thread::Guard guard(listMutex);
  const auto it = std::find(appenders.begin(), appenders.end(), appender);
  if (it != appenders.end()) {
    released = *it;
    appenders.erase(it);
    appenderCount.store(appenders.size(), std::memory_order_release);
  }
}

int AppenderAttachableImpl::appendLoopOnAppenders(const spi::InternalLoggingEvent& event) const {
  thread::SharedGuard guard(listMutex);
  int count = 0;
  for (const SharedAppenderPtr& appender : appenders) {
    appender.get()->doAppend(event);
    ++count;
  }
  return count;
}

}  // namespace helpers
}  // namespace sorvane
