#include <sorvane/failurehandler.h>

#include <chrono>
#include <cstring>
#include <string>

#include "appenders/asyncqueue.h"
#include "appenders/fileappenderregistry.h"
#include "platform/platform.h"

namespace sorvane {

namespace {

// The most frames a stack trace shows.
const int maxFrames = 64;
// The longest wait for one lock on the crash path.
const unsigned long lockWaitMillis = 200;
// The longest the crashing thread delivers what AsyncAppenders hold.
const std::chrono::milliseconds asyncDrainTime(1000);
// The whole crash path, after which the fault takes its default course.
const unsigned crashDeadlineSeconds = 5;

void onFatalFault(const platform::FatalFault& fault) {
  // Standard error first, without allocating: this much gets out whatever
  // state the process is in.
  platform::writeToStandardError(fault.description, std::strlen(fault.description));
  platform::writeToStandardError("\n", 1);
  void* frames[maxFrames];
  const int frameCount = platform::captureStack(frames, maxFrames);
  platform::writeStackToStandardError(frames, frameCount);

  // What AsyncAppenders hold reaches their destinations first, delivered
  // here if their workers do not finish it, so that the fatal line follows
  // the last event in those files too.
  detail::drainAllAsyncAppendersHere(std::chrono::steady_clock::now() + asyncDrainTime);
  detail::FileAppenderRegistry::writeFatalRecord(fault.description, frames, frameCount,
                                                 lockWaitMillis);
}

bool installOnce() {
  detail::FileAppenderRegistry::prepare();
  return platform::installFatalFaultHandler(onFatalFault, crashDeadlineSeconds);
}

}  // namespace

bool installFailureHandler() {
  // Thread-safe static initialisation makes the installation once-only.
  static const bool installed = installOnce();
  return installed;
}

}  // namespace sorvane
