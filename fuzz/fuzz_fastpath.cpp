// The two ways an appender's pattern layout writes an event must agree byte
// for byte: the path that formats before the appender's lock, straight into
// the thread's event text buffer (literals, message, thread, level, logger
// and cached timestamps written in place, padding done in the buffer), and
// the plain path into an ordinary std::ostream. A fuzzed pattern, then
// fuzzed events (rebuilt ones and live ones with context, levels of any
// value, times with any microseconds), each written both ways by the same
// layout.
#include <sorvane/appender.h>
#include <sorvane/helpers/loglog.h>
#include <sorvane/patternlayout.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "fuzz_events.h"

namespace {

// Keeps the text doAppend formatted before taking the lock.
class FastPathAppender : public sorvane::Appender {
 public:
  explicit FastPathAppender(const std::string& pattern) {
    setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(pattern)));
    formatEventsBeforeLock();
  }
  ~FastPathAppender() override { destructorImpl(); }
  void close() override { closed = true; }

  bool formatted = false;  // whether the last event came preformatted
  std::string text;

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    const char* data = nullptr;
    size_t length = 0;
    formatted = getPreformattedText(event, &data, &length);
    text.assign(data != nullptr ? data : "", formatted ? length : 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (sorvane::helpers::LogLog::getLogLog()->setQuietMode(true), true);
  (void)quiet;
  FuzzedDataProvider in(data, size);
  const std::string pattern = in.ConsumeRandomLengthString(128);
  sorvane::helpers::SharedObjectPtr<FastPathAppender> appender(new FastPathAppender(pattern));
  for (int n = 0; n < 8 && in.remaining_bytes() > 0; ++n) {
    const std::unique_ptr<sorvane::spi::InternalLoggingEvent> event = sorvane_fuzz::fuzzedEvent(in);
    // The fast path first: for a live event it writes the thread's name
    // without filling the event's, which the plain path then fills.
    appender->formatted = false;
    appender->doAppend(*event);
    std::ostringstream plain;
    appender->getLayout()->formatAndAppend(plain, *event);
    // Every event the threshold lets through takes the fast path: a target
    // that compared nothing would pass for ever.
    if (appender->isAsSevereAsThreshold(event->getLogLevel()) && !appender->formatted) {
      __builtin_trap();
    }
    if (appender->formatted && appender->text != plain.str()) __builtin_trap();
    sorvane_fuzz::clearContext();
  }
  return 0;
}
