// The compiled form of a conversion pattern: the converters a PatternLayout
// walks for each event, and the reader that builds them from the pattern.
// Internal to the library; never installed.
#ifndef SORVANE_SRC_PATTERNCONVERTER_H
#define SORVANE_SRC_PATTERNCONVERTER_H

#include <sorvane/helpers/loglog.h>
#include <sorvane/loglevel.h>
#include <sorvane/spi/loggingevent.h>

#include "core/eventtext.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace sorvane {
namespace pattern {

// The widths of one specifier, %[-][min][.max]X. A plain value, copied into
// each converter.
struct FieldFormat;
// text widened with blanks to the minimum width and cut from the front to
// the maximum width, as appendPadded writes it.
std::string fitted(const FieldFormat& format, const std::string& text);

struct FieldFormat {
  // The maximum width of the reset value: nothing is ever cut.
  static constexpr unsigned int noMaximum = 2147483647u;
  // Widths read from a pattern stop growing at this value: a longer digit
  // string cannot overflow, and a field of 64K blanks is already absurd.
  static constexpr int widthCap = 65535;

  FieldFormat() { reset(); }

  void reset() {
    minWidth = -1;
    maxWidth = noMaximum;
    leftAlign = false;
  }

  // True when neither width can change the text, so that the converter may
  // write straight to the stream without measuring.
  bool isPlain() const { return minWidth <= 0 && maxWidth == noMaximum; }

  int minWidth;           // pad to at least this many characters; -1: no minimum
  unsigned int maxWidth;  // keep at most the last this many characters
  bool leftAlign;         // pad on the right instead of the left
};

// Where converters write: the stream buffer of the layout's output stream,
// reached once per event instead of through a stream operation (with its
// sentry) per piece, or, when the layout writes into an event text buffer
// (as the file appenders give it), that buffer directly, without a virtual
// call per piece. Remembers whether any write to a stream buffer fell short,
// so that the layout can mark the stream bad as a stream write would have.
class TextSink {
 public:
  explicit TextSink(std::streambuf& target) : buffer(&target), direct(nullptr), failed(false) {}
  explicit TextSink(detail::EventText& target) : buffer(nullptr), direct(&target), failed(false) {}

  void write(const char* text, std::size_t length) {
    if (direct != nullptr) {
      direct->append(text, length);
    } else if (buffer->sputn(text, static_cast<std::streamsize>(length)) !=
               static_cast<std::streamsize>(length)) {
      failed = true;
    }
  }
  void put(char c) {
    if (direct != nullptr) {
      direct->append(c);
    } else if (std::streambuf::traits_type::eq_int_type(buffer->sputc(c),
                                                        std::streambuf::traits_type::eof())) {
      failed = true;
    }
  }
  bool hasFailed() const { return failed; }

  // The event text written into directly, or null.
  detail::EventText* directText() const { return direct; }

 private:
  std::streambuf* buffer;
  detail::EventText* direct;
  bool failed;
};

// One part of a pattern's output. Converters are built once by PatternReader
// and then only read: every operation is const and thread-safe, provided the
// event itself is used by one thread (its lazy fields fill on first use).
class PatternConverter : public helpers::LogLogUser {
 public:
  explicit PatternConverter(const FieldFormat& format);
  ~PatternConverter() override;

  PatternConverter(const PatternConverter&) = delete;
  PatternConverter& operator=(const PatternConverter&) = delete;

  // The converter's text for event.
  virtual std::string render(const spi::InternalLoggingEvent& event) const = 0;

  // Writes exactly the text render would return, without building it where
  // the event already holds it. The default writes render's result.
  virtual void write(TextSink& output, const spi::InternalLoggingEvent& event) const;

  // Writes the text, padded with blanks to the minimum width and cut from
  // the front to the maximum width. A converter without widths takes the
  // direct write path and allocates nothing of its own; into an event text
  // buffer, one with widths is written straight as well and then widened or
  // cut in place.
  // True when the widths can never change the text.
  bool isPlain() const { return plain; }

  void appendPadded(TextSink& output, const spi::InternalLoggingEvent& event) const {
    if (plain) {
      write(output, event);
    } else {
      appendFitted(output, event);
    }
  }

 private:
  void appendFitted(TextSink& output, const spi::InternalLoggingEvent& event) const;

  const FieldFormat format;
  const bool plain;  // format.isPlain()
};

// Fixed text between specifiers; never padded or cut.
class LiteralConverter : public PatternConverter {
 public:
  explicit LiteralConverter(const std::string& text);

  std::string render(const spi::InternalLoggingEvent& event) const override;
  void write(TextSink& output, const spi::InternalLoggingEvent& event) const override;

  const std::string& text() const { return literal; }

 private:
  const std::string literal;
};

// Which field of the event an EventFieldConverter writes.
enum class EventFieldKind {
  Thread = 0,
  Level = 1,
  Ndc = 2,
  Message = 3,
  Newline = 4,
  File = 5,
  Line = 6,      // empty for line -1
  Location = 7,  // "file:line", or ":" when the file is empty
};

// One field of the event (%t %p %x %m %n %F %L %l).
class EventFieldConverter : public PatternConverter {
 public:
  EventFieldConverter(const FieldFormat& format, EventFieldKind kind);

  std::string render(const spi::InternalLoggingEvent& event) const override;
  void write(TextSink& output, const spi::InternalLoggingEvent& event) const override;

  EventFieldKind getKind() const { return kind; }
  // For the level: the standard levels' names (see standardNames) already
  // widened or cut to this converter's widths; null for other kinds.
  const std::string* fittedStandardNames() const {
    return kind == EventFieldKind::Level ? fittedNames : nullptr;
  }

 private:
  // The level's name: from the table for the standard levels, otherwise
  // through the level manager.
  void writeLevel(TextSink& output, LogLevel level) const;

  const EventFieldKind kind;
  const LogLevelManager& llm;  // the process-wide manager, for level names
  // The names of TRACE, DEBUG, ... OFF (levels 0, 10000, ... 60000) as the
  // manager gave them at construction. Its chain of naming methods only
  // grows, and an earlier method's name wins, so these never change.
  std::string standardNames[7];
  std::string fittedNames[7];
};

// The logger name, or its last precision components (%c{precision}).
class LoggerNameConverter : public PatternConverter {
 public:
  LoggerNameConverter(const FieldFormat& format, int precision);

  std::string render(const spi::InternalLoggingEvent& event) const override;
  void write(TextSink& output, const spi::InternalLoggingEvent& event) const override;
  // True when the whole name is written (no precision).
  bool writesWholeName() const { return precision <= 0; }

 private:
  // Where the written part of name begins.
  std::string::size_type start(const std::string& name) const;

  const int precision;  // 0 or less: the whole name
};

// The event's time in a strftime format with %q/%Q (%d{format}, %D{format}).
class TimestampConverter : public PatternConverter {
 public:
  TimestampConverter(const FieldFormat& format, const std::string& dateFormat, bool useGmtime);

  std::string render(const spi::InternalLoggingEvent& event) const override;
  void write(TextSink& output, const spi::InternalLoggingEvent& event) const override;
  // write, called without the virtual dispatch (the layout knows the type).
  void writeTime(TextSink& output, const spi::InternalLoggingEvent& event) const {
    TimestampConverter::write(output, event);
  }
  // The cached text straight into text, when the cache is free and holds
  // the millisecond of t; false, having written nothing, otherwise (the
  // caller then calls write, which formats and refreshes the cache).
  bool appendCached(detail::EventText& text, const helpers::Time& t) const {
    if (cacheBusy.exchange(true, std::memory_order_acquire)) return false;
    const bool hit = cacheValid && cachedSeconds == t.sec() &&
                     cachedMicroseconds / 1000 == t.usec() / 1000;
    if (hit) text.append(cachedText.data(), cachedText.size());
    cacheBusy.store(false, std::memory_order_release);
    return hit;
  }

 private:
  // Formats the event's time into text, through the cache when it is free.
  void format(const spi::InternalLoggingEvent& event, std::string& text) const;

  const std::string dateFormat;
  const bool useGmtime;

  // The C library's expansion changes once a second at most: it is kept
  // for the last second seen, and only the milliseconds are put in per
  // event. The layout may be used from several threads; a thread that finds
  // the cache busy formats on its own instead of waiting.
  // Taken with an exchange (acquire) and given back with a store
  // (release): a try-lock that never waits.
  mutable std::atomic<bool> cacheBusy;
  mutable long cachedSeconds;             // guarded by cacheBusy
  mutable bool cacheValid;                // guarded by cacheBusy
  mutable std::string cachedExpansion;    // guarded by cacheBusy
  mutable std::string cachedText;         // guarded by cacheBusy; the last result
  mutable long cachedMicroseconds;        // guarded by cacheBusy; of cachedText
};

// The mapped diagnostic context the event captured: one key's value, empty
// when unset (%X{key}), or every entry sorted by key as "{k1=v1, k2=v2}" (%X).
class MdcConverter : public PatternConverter {
 public:
  MdcConverter(const FieldFormat& format, const std::string& key);

  std::string render(const spi::InternalLoggingEvent& event) const override;
  void write(TextSink& output, const spi::InternalLoggingEvent& event) const override;

 private:
  const std::string key;  // empty: every entry
};

typedef std::vector<std::unique_ptr<PatternConverter> > ConverterList;

// One converter as PatternLayout walks it into an event text buffer: the
// commonest ones (literal text, the plain message and thread, the line feed,
// the level by table, the whole logger name) are done in place, and a plain
// timestamp through its converter without a virtual call; every other one
// through its converter. Fixed text (a literal, the plain line feed) that
// follows a step is written by that step, after its own text.
struct Step {
  enum class Kind { Literal, Message, Thread, Level, LoggerName, Timestamp, Converter };
  Kind kind;
  const char* text;                   // Literal: the converter's own text
  std::size_t length;                 // Literal
  const std::string* levelNames;      // Level: the fitted standard names
  const PatternConverter* converter;  // Level (other levels), Timestamp, Converter
  const char* after;                  // fixed text written after the step's own
  std::size_t afterLength;            // 0: none
};

// The steps of a compiled pattern; the list must outlive them.
std::vector<Step> stepsOf(const ConverterList& list);

// Compiles one pattern into converters. Never fails: each malformed
// specifier is reported through the diagnostic channel and kept as literal
// text. Use once, on the stack; not thread-safe.
class PatternReader : public helpers::LogLogUser {
 public:
  explicit PatternReader(const std::string& pattern);

  // The converters of the whole pattern, in order; empty for an empty
  // pattern. Call once.
  ConverterList parse();

 private:
  enum class State { Literal, Specifier, Dot, MinWidth, MaxWidth };

  // Ends the specifier in currentLiteral with conversion character c.
  void finishConverter(char c);
  // The text in braces at position, which then moves past the "}"; empty
  // (and position unchanged) without a "{". A "{" without "}" is reported
  // once, for the conversion character letter, and the rest of the pattern
  // becomes literal text after the converter: empty too.
  std::string extractOption(char letter);
  void addLiteral();

  const std::string pattern;
  FieldFormat format;
  ConverterList list;
  State state;
  std::string unclosedRest;  // the rest of the pattern after an unclosed "{"
  std::string::size_type position;  // index of the next character to read
  std::string currentLiteral;
};

}  // namespace pattern
}  // namespace sorvane

#endif  // SORVANE_SRC_PATTERNCONVERTER_H
