// Copying a live event into a preallocated one. Internal.
#ifndef SORVANE_SRC_APPENDERS_EVENTCAPTURE_H
#define SORVANE_SRC_APPENDERS_EVENTCAPTURE_H

#include <cstddef>

#include <sorvane/helpers/threads.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include "core/threadname.h"

namespace sorvane {
namespace spi {

// Fills a kept event from a live one, field by field, into the strings the
// kept event already owns: once their capacity is large enough, a capture
// allocates nothing. Unlike the event's own copy, it does not make the live
// event fill its lazy fields (which would allocate on the caller's event):
// the thread name, context and file are read from where the live event
// would read them. Every field of the event is copied here and only here.
class EventCapture {
 public:
  // Gives the kept event's strings their room up front.
  static void reserve(InternalLoggingEvent& kept, std::size_t message, std::size_t logger,
                      std::size_t ndc, std::size_t file) {
    kept.message.reserve(message);
    kept.loggerName.reserve(logger);
    kept.ndc.reserve(ndc);
    kept.file.reserve(file);
  }

  // kept must be a rebuilt event (every text its own, none borrowed).
  static void copy(InternalLoggingEvent& kept, const InternalLoggingEvent& live) {
    kept.message.assign(live.getMessage());
    kept.loggerName.assign(live.getLoggerName());
    kept.logLevel = live.logLevel;
    if (live.ndcFilled) {
      kept.ndc.assign(live.ndc);
    } else {
      const ContextStack* stack = sorvane::getNDC().getPtr();
      if (stack != nullptr && !stack->empty()) {
        kept.ndc.assign(stack->top().fullText);
      } else {
        kept.ndc.clear();
      }
    }
    if (live.threadFilled) {
      kept.thread.assign(live.thread);
    } else {
      // Straight from the thread's own storage, without a temporary string.
      std::size_t length;
      const char* const name = sorvane::thread::currentThreadNameText(&length);
      kept.thread.assign(name, length);
    }
    kept.timestamp = live.timestamp;
    if (live.fileFilled) {
      kept.file.assign(live.file);
    } else if (live.fileName != nullptr) {
      kept.file.assign(live.fileName);
    } else {
      kept.file.clear();
    }
    kept.line = live.line;
    kept.mdc = live.mdc;  // an immutable snapshot: shared, not copied
    kept.threadFilled = true;
    kept.ndcFilled = true;
    kept.fileFilled = true;
  }
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_EVENTCAPTURE_H
