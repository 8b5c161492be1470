// Copying a live event into a queued slot, and the slot into a kept event.
// Internal.
#ifndef SORVANE_SRC_APPENDERS_EVENTCAPTURE_H
#define SORVANE_SRC_APPENDERS_EVENTCAPTURE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <sorvane/helpers/threads.h>
#include <sorvane/ndc.h>
#include <sorvane/spi/loggingevent.h>

#include "core/threadname.h"

namespace sorvane {
namespace spi {

// What a producer copies of a live event into a queued slot: the texts as
// raw bytes, one after another, in room the slot owns (or, when they do not
// fit, in a string that keeps its capacity), and the plain fields. Filling
// it is a few byte copies; turning it into an event (the string
// assignments) is left to the thread that delivers it.
class RawEvent {
 public:
  // Bytes of message, logger name, context, thread name and file together
  // that a capture copies without allocating: 256 of message, logger name
  // and context, a source path of 96 and a thread name of 32, or any other
  // split of the same total.
  static const std::size_t room = 384;

  RawEvent() : level(NOT_SET_LOG_LEVEL), line(0), usesLongText(false) {
    for (std::size_t i = 0; i < count; ++i) length[i] = 0;
  }

 private:
  friend class EventCapture;
  enum Text { message, logger, ndc, thread, file, count };

  // The fields every capture writes come first, in some 60 bytes; the texts
  // follow them, one after another: a short event touches three or four
  // cache lines, and the worker reads no more than that.
  std::shared_ptr<const std::map<std::string, std::string> > mdc;
  helpers::Time timestamp;
  std::uint32_t length[count];
  LogLevel level;
  std::int32_t line;
  bool usesLongText;
  char inlineText[room];
  std::string longText;  // the texts, when they do not fit the room
};

// Captures a live event and turns the capture into a kept event. Unlike
// the event's own copy, capturing does not make the live event fill its
// lazy fields (which would allocate on the caller's event): the thread name,
// context and file are read from where the live event would read them.
// Every field of the event is carried here and only here.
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

  // Copies live into raw. Allocates only when the texts exceed
  // RawEvent::room and the long text has not had that much before.
  static void capture(RawEvent& raw, const InternalLoggingEvent& live) {
    const char* texts[RawEvent::count];
    std::size_t lengths[RawEvent::count];
    const std::string& message = live.getMessage();
    texts[RawEvent::message] = message.data();
    lengths[RawEvent::message] = message.size();
    const std::string& logger = live.getLoggerName();
    texts[RawEvent::logger] = logger.data();
    lengths[RawEvent::logger] = logger.size();
    texts[RawEvent::ndc] = "";
    lengths[RawEvent::ndc] = 0;
    if (live.ndcFilled) {
      texts[RawEvent::ndc] = live.ndc.data();
      lengths[RawEvent::ndc] = live.ndc.size();
    } else {
      const ContextStack* stack = sorvane::getNDC().getPtr();
      if (stack != nullptr && !stack->empty()) {
        const std::string& top = stack->top().fullText;
        texts[RawEvent::ndc] = top.data();
        lengths[RawEvent::ndc] = top.size();
      }
    }
    if (live.threadFilled) {
      texts[RawEvent::thread] = live.thread.data();
      lengths[RawEvent::thread] = live.thread.size();
    } else {
      // Straight from the thread's own storage, without a temporary string.
      texts[RawEvent::thread] = sorvane::thread::currentThreadNameText(&lengths[RawEvent::thread]);
    }
    if (live.fileFilled) {
      texts[RawEvent::file] = live.file.data();
      lengths[RawEvent::file] = live.file.size();
    } else if (live.fileName != nullptr) {
      texts[RawEvent::file] = live.fileName;
      lengths[RawEvent::file] = std::strlen(live.fileName);
    } else {
      texts[RawEvent::file] = "";
      lengths[RawEvent::file] = 0;
    }

    std::size_t total = 0;
    for (std::size_t i = 0; i < RawEvent::count; ++i) total += lengths[i];
    char* out = raw.inlineText;
    raw.usesLongText = total > RawEvent::room;
    if (raw.usesLongText) {
      raw.longText.resize(total);
      out = &raw.longText[0];
    }
    for (std::size_t i = 0; i < RawEvent::count; ++i) {
      std::memcpy(out, texts[i], lengths[i]);
      raw.length[i] = static_cast<std::uint32_t>(lengths[i]);
      out += lengths[i];
    }
    raw.level = live.logLevel;
    raw.timestamp = live.timestamp;
    raw.line = live.line;
    raw.mdc = live.mdc;  // an immutable snapshot: shared, not copied
  }

  // Fills kept (a rebuilt event: every text its own, none borrowed) from
  // raw; raw is left as it was, so that it can be delivered again.
  static void materialize(InternalLoggingEvent& kept, const RawEvent& raw) {
    const char* at = raw.usesLongText ? raw.longText.data() : raw.inlineText;
    const auto next = [&at, &raw](RawEvent::Text which) {
      const char* const start = at;
      at += raw.length[which];
      return start;
    };
    kept.message.assign(next(RawEvent::message), raw.length[RawEvent::message]);
    kept.loggerName.assign(next(RawEvent::logger), raw.length[RawEvent::logger]);
    kept.ndc.assign(next(RawEvent::ndc), raw.length[RawEvent::ndc]);
    kept.thread.assign(next(RawEvent::thread), raw.length[RawEvent::thread]);
    kept.file.assign(next(RawEvent::file), raw.length[RawEvent::file]);
    kept.logLevel = raw.level;
    kept.timestamp = raw.timestamp;
    kept.line = raw.line;
    kept.mdc = raw.mdc;
    kept.threadFilled = true;
    kept.ndcFilled = true;
    kept.fileFilled = true;
  }
};

}  // namespace spi
}  // namespace sorvane

#endif  // SORVANE_SRC_APPENDERS_EVENTCAPTURE_H
