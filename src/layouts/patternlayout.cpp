/*
 * Compiles a conversion pattern such as "%-5p %c{2} - %m%n" into converters and formats events by
 * running them. PatternLayout's constructors call init, where PatternReader builds the converter
 * list and stepsOf derives from it a flat list of steps that point into the converters.
 * formatAndAppend walks the steps when the stream belongs to an event text buffer, and the
 * converters themselves for other streams. The two paths are meant to give the same text, so a
 * change to one needs its match in the other. After init the converters are only read, apart from
 * the timestamp cache, which a try-lock guards.
 */
#include <sorvane/patternlayout.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

#include <sorvane/helpers/stringhelper.h>

#include "patternconverter.h"
#include "core/threadname.h"
#include "core/timeformat.h"

namespace sorvane {

namespace pattern {

namespace {

const char* const defaultDateFormat = "%Y-%m-%d %H:%M:%S";

// True when object is of class T itself, not of a class derived from it.
template <class T, class Object>
bool isExactly(const Object& object) {
  // For a reference to a polymorphic object typeid gives the dynamic type, whereas dynamic_cast
  // would also accept a derived class.
  return typeid(object) == typeid(T);
}

void writeText(TextSink& output, const char* text, std::string::size_type length) {
  output.write(text, length);
}

// Writes the bytes of text as they are: unlike operator<<, ignores any field
// width left set on the stream.
void writeText(TextSink& output, const std::string& text) {
  writeText(output, text.data(), text.size());
}

void writeBlanks(TextSink& output, std::string::size_type count) {
  static const char blanks[] = "                                                                ";
  // The terminating null is left out of the chunk, so only blanks are written; longer runs repeat
  // the chunk and a count of 0 writes nothing.
  const std::string::size_type chunk = sizeof blanks - 1;
  while (count > 0) {
    const std::string::size_type n = std::min(count, chunk);
    writeText(output, blanks, n);
    count -= n;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// value * 10 + digit, held at FieldFormat::widthCap once it would pass it.
template <class Width>
Width widen(Width value, char digit) {
  const Width cap = static_cast<Width>(FieldFormat::widthCap);
  const Width digitValue = static_cast<Width>(digit - '0');
  // The test comes before the multiplication, so the product cannot overflow. With the cap of
  // 65535, value 6553 and digit 5 pass (6553 is not above 65530 / 10) and give 65535, while digit
  // 6 compares with 6552 and gives the cap. A value already at the cap stays there.
  if (value > (cap - digitValue) / 10) return cap;
  return value * 10 + digitValue;
}

// The number at the start of text as atoi reads it (leading blanks, a sign,
// digits), except that a value outside int is held at INT_MIN or INT_MAX
// where atoi would be undefined.
int parsePrecision(const std::string& text) {
  // Text without a leading number gives 0, which LoggerNameConverter takes as the whole name.
  // strtol holds values outside long at its limits, and the tests below bring those and anything
  // else outside int into range where long is wider.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// --- PatternConverter ------------------------------------------------------

std::string fitted(const FieldFormat& format, const std::string& text) {
  // The cut keeps the end of the text: "WARN" with a maximum of 3 gives "ARN". It returns at once,
  // so a text that was cut is not padded afterwards, even if the minimum is larger.
  if (text.size() > format.maxWidth) return text.substr(text.size() - format.maxWidth);
  // The sign is tested before the cast, because -1 (no minimum) would turn into a huge unsigned
  // width.
  if (format.minWidth < 0 || text.size() >= static_cast<std::string::size_type>(format.minWidth)) {
    return text;
  }
  const std::string blanks(static_cast<std::string::size_type>(format.minWidth) - text.size(), ' ');
  return format.leftAlign ? text + blanks : blanks + text;
}

PatternConverter::PatternConverter(const FieldFormat& fieldFormat)
    : format(fieldFormat), plain(fieldFormat.isPlain()) {}

PatternConverter::~PatternConverter() = default;

void PatternConverter::write(TextSink& output, const spi::InternalLoggingEvent& event) const {
  writeText(output, render(event));
}

void PatternConverter::appendFitted(TextSink& output,
                                    const spi::InternalLoggingEvent& event) const {
  if (detail::EventText* const direct = output.directText()) {
    // The buffer already holds the output of earlier converters, so the start of this one's text
    // is remembered and only what lies after it is measured, cut or padded. With a minimum of 5,
    // "INFO" gets one blank after it when left-aligned, or one inserted at this offset otherwise.
    const std::size_t from = direct->size();
    write(output, event);
    const std::size_t length = direct->size() - from;
    if (length > format.maxWidth) {
      direct->keepLast(from, format.maxWidth);
    } else if (format.minWidth >= 0 && length < static_cast<std::size_t>(format.minWidth)) {
      const std::size_t padding = static_cast<std::size_t>(format.minWidth) - length;
      if (format.leftAlign) {
        direct->appendBlanks(padding);
      } else {
        direct->insertBlanks(from, padding);
      }
    }
    return;
  }
  // A stream buffer cannot be changed after the fact, and left padding has to go out before the
  // text, so the whole text is built first to learn its length. The cases below must match those
  // of fitted and of the direct branch above.
  const std::string text = render(event);
  const std::string::size_type length = text.size();
  if (length > format.maxWidth) {
    writeText(output, text.data() + (length - format.maxWidth), format.maxWidth);
    return;
  }
  if (format.minWidth < 0 || length >= static_cast<std::string::size_type>(format.minWidth)) {
    writeText(output, text);
    return;
  }
  const std::string::size_type padding =
      static_cast<std::string::size_type>(format.minWidth) - length;
  if (format.leftAlign) {
    writeText(output, text);
    writeBlanks(output, padding);
  } else {
    writeBlanks(output, padding);
    writeText(output, text);
  }
}

// --- LiteralConverter ------------------------------------------------------

LiteralConverter::LiteralConverter(const std::string& text)
    : PatternConverter(FieldFormat()), literal(text) {}

std::string LiteralConverter::render(const spi::InternalLoggingEvent&) const { return literal; }

void LiteralConverter::write(TextSink& output, const spi::InternalLoggingEvent&) const {
  writeText(output, literal);
}

// --- EventFieldConverter ---------------------------------------------------

EventFieldConverter::EventFieldConverter(const FieldFormat& fieldFormat, EventFieldKind fieldKind)
    : PatternConverter(fieldFormat), kind(fieldKind), llm(getLogLevelManager()) {
  // The other kinds never read the two name tables, so their strings stay empty.
  if (kind != EventFieldKind::Level) return;
  for (int i = 0; i < 7; ++i) {
    standardNames[i] = llm.toString(i * 10000);
    // Padding or cutting is done here once, so that a Level step can append the finished name. The
    // unfitted name is kept as well, because writeLevel runs under appendPadded, which applies the
    // widths itself.
    fittedNames[i] = fitted(fieldFormat, standardNames[i]);
  }
}

void EventFieldConverter::writeLevel(TextSink& output, LogLevel level) const {
  // The range test must hold before the division is used as an index: 20000 gives entry 2, while
  // 25000 is no multiple of 10000 and goes to the manager. formatAndAppend repeats this test for
  // its Level steps, and the two must agree.
  if (level >= TRACE_LOG_LEVEL && level <= OFF_LOG_LEVEL && level % 10000 == 0) {
    writeText(output, standardNames[level / 10000]);
  } else {
    writeText(output, llm.toString(level));
  }
}

std::string EventFieldConverter::render(const spi::InternalLoggingEvent& event) const {
  switch (kind) {
    case EventFieldKind::Thread:
      return event.getThread();
    case EventFieldKind::Level:
      return llm.toString(event.getLogLevel());
    case EventFieldKind::Ndc:
      return event.getNDC();
    case EventFieldKind::Message:
      return event.getMessage();
    case EventFieldKind::Newline:
      return "\n";
    case EventFieldKind::File:
      return event.getFile();
    case EventFieldKind::Line:
      return event.getLine() == -1 ? std::string() : helpers::integerToString(event.getLine());
    case EventFieldKind::Location:
      if (event.getFile().empty()) return ":";
      return event.getFile() + ":" + helpers::integerToString(event.getLine());
  }
  // Reached only if kind holds a value outside the enumeration; each named kind returns above.
  return "INTERNAL SORVANE ERROR";
}

void EventFieldConverter::write(TextSink& output,
                                const spi::InternalLoggingEvent& event) const {
  switch (kind) {
    case EventFieldKind::Thread:
      writeText(output, event.getThread());
      return;
    case EventFieldKind::Ndc:
      writeText(output, event.getNDC());
      return;
    case EventFieldKind::Message:
      writeText(output, event.getMessage());
      return;
    case EventFieldKind::Newline:
      output.put('\n');
      return;
    case EventFieldKind::Level:
      writeLevel(output, event.getLogLevel());
      return;
    case EventFieldKind::File:
      writeText(output, event.getFile());
      return;
    case EventFieldKind::Location:
      if (!event.getFile().empty()) {
        writeText(output, event.getFile());
        output.put(':');
        writeText(output, helpers::integerToString(event.getLine()));
      } else {
        output.put(':');
      }
      return;
    // Of the named kinds only Line arrives here; it goes through render, which gives an empty text
    // for line -1.
    default:
      // Line numbers are short: their text fits in the string's own
      // storage.
      writeText(output, render(event));
      return;
  }
}

// --- LoggerNameConverter ---------------------------------------------------

LoggerNameConverter::LoggerNameConverter(const FieldFormat& fieldFormat, int namePrecision)
    : PatternConverter(fieldFormat), precision(namePrecision) {}

std::string::size_type LoggerNameConverter::start(const std::string& name) const {
  // Names of fewer than two characters leave here, which also keeps size() - 1 below from wrapping
  // on an empty name.
  if (precision <= 0 || name.size() < 2) return 0;
  // Each step finds the dot before the previous one; the last character is
  // never taken as a separator, so "a.b." with precision 1 gives "b.".
  std::string::size_type end = name.size() - 1;
  for (int i = 0; i < precision; ++i) {
    // A dot at index 0 has nothing before it. Without this test end - 1 would wrap to the largest
    // value and rfind would start again from the end of the name.
    if (end == 0) return 0;
    const std::string::size_type dot = name.rfind('.', end - 1);
    // Fewer separators than the precision asks for: the whole name is written.
    if (dot == std::string::npos) return 0;
    end = dot;
  }
  // For "a.b.c" with precision 2, end goes from 4 to the dot at 3 and then to the dot at 1, so the
  // result is 2 and "b.c" is written.
  return end + 1;
}

std::string LoggerNameConverter::render(const spi::InternalLoggingEvent& event) const {
  const std::string& name = event.getLoggerName();
  return name.substr(start(name));
}

void LoggerNameConverter::write(TextSink& output,
                                const spi::InternalLoggingEvent& event) const {
  const std::string& name = event.getLoggerName();
  const std::string::size_type from = start(name);
  // Writes from inside the event's own string, avoiding the copy that render makes with substr.
  writeText(output, name.data() + from, name.size() - from);
}

// --- TimestampConverter ----------------------------------------------------

TimestampConverter::TimestampConverter(const FieldFormat& fieldFormat,
                                       const std::string& timeFormat, bool gmt)
    : PatternConverter(fieldFormat),
      dateFormat(timeFormat),
      useGmtime(gmt),
      cacheBusy(false),
      cachedSeconds(0),
      cacheValid(false),
      cachedMicroseconds(0) {}

void TimestampConverter::format(const spi::InternalLoggingEvent& event, std::string& text) const {
  const helpers::Time& t = event.getTimestamp();
  if (cacheBusy.exchange(true, std::memory_order_acquire)) {
    // Another thread holds the cache, so the full expansion is done here without reading or
    // changing any cached member.
    text = t.getFormattedTime(dateFormat, useGmtime);
    return;
  }
  // Gives the flag back on each way out of the function, including an exception from the
  // formatting or from an allocation. A flag left set would make all later calls take the slow
  // path above.
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy.store(false, std::memory_order_release); }
  } release{cacheBusy};
  // A new second, or the first use, needs both stages: the C library's expansion and then the
  // milliseconds. Within the same second only the second stage runs, and only when the millisecond
  // differs. Microseconds 12345 and 12999 both divide to 12, so the second of them reuses
  // cachedText as it is.
  if (!cacheValid || cachedSeconds != t.sec()) {
    cachedExpansion = detail::expandTimeFormat(dateFormat, t.sec(), useGmtime);
    cachedSeconds = t.sec();
    cacheValid = true;
    detail::substituteMilliseconds(cachedExpansion, t.usec(), cachedText);
    cachedMicroseconds = t.usec();
  } else if (cachedMicroseconds / 1000 != t.usec() / 1000) {
    detail::substituteMilliseconds(cachedExpansion, t.usec(), cachedText);
    cachedMicroseconds = t.usec();
  }
  // Copied while the flag is still held, because another thread may rewrite cachedText as soon as
  // it is released.
  text = cachedText;
}

std::string TimestampConverter::render(const spi::InternalLoggingEvent& event) const {
  std::string text;
  format(event, text);
  return text;
}

void TimestampConverter::write(TextSink& output, const spi::InternalLoggingEvent& event) const {
  // The text is at most 39 characters plus the milliseconds: copied out of
  // the cache into a stack buffer, so nothing is allocated.
  const helpers::Time& t = event.getTimestamp();
  char buffer[64];
  size_t length = 0;
  bool hit = false;
  // This first attempt only reads the cache. If the flag is taken, or the cached text belongs to
  // another millisecond, hit stays false and format does the work below.
  if (!cacheBusy.exchange(true, std::memory_order_acquire)) {
    if (cacheValid && cachedSeconds == t.sec() && cachedMicroseconds / 1000 == t.usec() / 1000) {
      if (output.directText() != nullptr) {
        // The calling thread's own buffer: copied into straight away.
        output.write(cachedText.data(), cachedText.size());
        cacheBusy.store(false, std::memory_order_release);
        return;
      }
      // A longer text does not fit the stack buffer and is left to format, which copies it into a
      // string instead.
      if (cachedText.size() <= sizeof buffer) {
        length = cachedText.size();
        cachedText.copy(buffer, length);
        hit = true;
      }
    }
    // Released before format is called, because format takes the same flag: if it were still held,
    // format would find the cache busy and never refresh it. It also means that the write to the
    // stream buffer below, which may be slow, does not hold the cache.
    cacheBusy.store(false, std::memory_order_release);
  }
  if (!hit) {
    std::string text;
    format(event, text);
    output.write(text.data(), text.size());
    return;
  }
  output.write(buffer, length);
}

// --- Steps ---------------------------------------------------------------

std::vector<Step> stepsOf(const ConverterList& list) {
  // Static because the steps keep a pointer to it after this function has returned.
  static const char lineFeed[] = "\n";
  std::vector<Step> steps;
  for (const auto& converter : list) {
    // Starts as the general case, which works for any converter through appendPadded; the tests
    // below only replace it where a quicker way gives the same text.
    Step step{Step::Kind::Converter, nullptr, 0, nullptr, converter.get(), nullptr, 0};
    if (const auto* literal = dynamic_cast<const LiteralConverter*>(converter.get())) {
      step.kind = Step::Kind::Literal;
      // Points into the converter's own string, which is const, so the pointer stays valid as long
      // as the converter lives. Moving the list moves only the owning pointers and does no harm.
      step.text = literal->text().data();
      step.length = literal->text().size();
    } else if (const auto* field = dynamic_cast<const EventFieldConverter*>(converter.get())) {
      // The in-place steps append the field as it is and know nothing of widths, so a field with a
      // minimum or maximum width must stay a Converter step.
      if (field->isPlain() && field->getKind() == EventFieldKind::Message) {
        step.kind = Step::Kind::Message;
      } else if (field->isPlain() && field->getKind() == EventFieldKind::Thread) {
        step.kind = Step::Kind::Thread;
      } else if (field->isPlain() && field->getKind() == EventFieldKind::Newline) {
        // Always the same one character: fixed text like a literal.
        step.kind = Step::Kind::Literal;
        step.text = lineFeed;
        step.length = 1;
      } else if (field->getKind() == EventFieldKind::Level) {
        step.kind = Step::Kind::Level;
        // Widths are allowed here because these names are already fitted. Step.converter stays set
        // for levels outside the table.
        step.levelNames = field->fittedStandardNames();
      }
    } else if (const auto* name = dynamic_cast<const LoggerNameConverter*>(converter.get())) {
      if (name->isPlain() && name->writesWholeName()) step.kind = Step::Kind::LoggerName;
    } else if (isExactly<TimestampConverter>(*converter) && converter->isPlain()) {
      step.kind = Step::Kind::Timestamp;
    }
    // Fixed text after a step that has none yet is written by that step:
    // one dispatch fewer per event.
    if (step.kind == Step::Kind::Literal && !steps.empty() && steps.back().afterLength == 0) {
      if (step.length != 0) {
        steps.back().after = step.text;
        steps.back().afterLength = step.length;
      }
      continue;
    }
    steps.push_back(step);
  }
  return steps;
}

// --- MdcConverter ----------------------------------------------------------

MdcConverter::MdcConverter(const FieldFormat& fieldFormat, const std::string& mdcKey)
    : PatternConverter(fieldFormat), key(mdcKey) {}

std::string MdcConverter::render(const spi::InternalLoggingEvent& event) const {
  if (!key.empty()) {
    // A null result means that the key is not set. It gives an empty text, which appendPadded
    // still widens to the minimum width.
    const std::string* value = event.getMDCValue(key);
    return value != nullptr ? *value : std::string();
  }
  // The separator goes before each entry but the first, so an empty map gives "{}". write below
  // builds the same text piece by piece and has to be kept in step with this.
  std::string text = "{";
  bool first = true;
  for (const auto& entry : event.getMDCMap()) {
    if (!first) text += ", ";
    first = false;
    text += entry.first;
    text += '=';
    text += entry.second;
  }
  text += '}';
  return text;
}

void MdcConverter::write(TextSink& output, const spi::InternalLoggingEvent& event) const {
  if (!key.empty()) {
    if (const std::string* value = event.getMDCValue(key)) writeText(output, *value);
    return;
  }
  output.put('{');
  bool first = true;
  for (const auto& entry : event.getMDCMap()) {
    if (!first) writeText(output, ", ", 2);
    first = false;
    writeText(output, entry.first);
    output.put('=');
    writeText(output, entry.second);
  }
  output.put('}');
}

// --- PatternReader ---------------------------------------------------------

PatternReader::PatternReader(const std::string& patternText)
    : pattern(patternText), state(State::Literal), position(0) {}

// Reads one character per turn, with state telling what it may mean. currentLiteral collects plain
// text and, from a "%" on, the raw specifier, so that a malformed one can be kept as it was
// written. In "%-5.20c" the reader goes through Specifier, MinWidth, Dot and MaxWidth before the
// "c" ends the specifier.
ConverterList PatternReader::parse() {
  while (position < pattern.size()) {
    const char c = pattern[position++];
    switch (state) {
      case State::Literal:
        // A "%" as the last character of the pattern is plain text. Testing for the end first also
        // keeps the look at pattern[position] below within the pattern.
        if (position == pattern.size() || c != '%') {
          currentLiteral += c;
        } else if (pattern[position] == '%') {
          // "%%" stands for one percent sign: one is kept and the other skipped.
          currentLiteral += c;
          ++position;
        } else {
          // The text so far becomes its own converter before currentLiteral is reused for the
          // specifier, which keeps the output in pattern order. The widths are reset so that none
          // carry over from a specifier that was abandoned.
          addLiteral();
          currentLiteral.assign(1, c);
          format.reset();
          state = State::Specifier;
        }
        break;

      case State::Specifier:
        currentLiteral += c;
        if (c == '-') {
          format.leftAlign = true;
        } else if (c == '.') {
          state = State::Dot;
        } else if (isDigit(c)) {
          // Replaces the -1 that means no minimum; widen must not be given that value, as it would
          // count as a leading digit.
          format.minWidth = c - '0';
          state = State::MinWidth;
        } else {
          finishConverter(c);
        }
        break;

      case State::Dot:
        currentLiteral += c;
        if (isDigit(c)) {
          // Replaces the large default rather than extending it, so "%.3m" gives a maximum of 3.
          format.maxWidth = static_cast<unsigned int>(c - '0');
          state = State::MaxWidth;
        } else {
          // What was read since the "%" stays literal text.
          getLogLog().error("Error occured in position " + std::to_string(position) +
                            ".\n Was expecting digit, instead got char \"" + c + "\".");
          state = State::Literal;
        }
        break;

      case State::MinWidth:
        currentLiteral += c;
        if (isDigit(c)) {
          format.minWidth = widen(format.minWidth, c);
        } else if (c == '.') {
          state = State::Dot;
        } else {
          finishConverter(c);
        }
        break;

      case State::MaxWidth:
        currentLiteral += c;
        if (isDigit(c)) {
          format.maxWidth = widen(format.maxWidth, c);
        } else {
          finishConverter(c);
        }
        break;
    }
  }
  // Plain text, or a specifier the pattern ended in (such as "%-5").
  addLiteral();
  // list is a member, so it is not moved without being told to, and a vector of unique_ptr cannot
  // be copied. The move leaves the reader without its converters, which is why parse may be called
  // only once.
  return std::move(list);
}

void PatternReader::finishConverter(char c) {
  std::unique_ptr<PatternConverter> converter;
  switch (c) {
    case 'c': {
      // A missing or empty option gives precision 0, so "%c" and "%c{}" both write the whole name.
      const std::string option = extractOption(c);
      const int precision = option.empty() ? 0 : parsePrecision(option);
      getLogLog().debug("LOGGER converter.");
      getLogLog().debug("min=" + helpers::integerToString(format.minWidth) +
                        ", max=" + std::to_string(format.maxWidth) +
                        ", leftAlign=" + (format.leftAlign ? "true" : "false"));
      converter.reset(new LoggerNameConverter(format, precision));
      break;
    }
    case 'd':
    case 'D': {
      std::string option = extractOption(c);
      // Covers "%d", "%d{}" and an unclosed brace, for all of which extractOption returns an empty
      // string.
      if (option.empty()) option = defaultDateFormat;
      // The letter chooses the clock: "%d" formats in UTC and "%D" in local time.
      converter.reset(new TimestampConverter(format, option, c == 'd'));
      break;
    }
    case 'F':
      converter.reset(new EventFieldConverter(format, EventFieldKind::File));
      break;
    case 'L':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Line));
      break;
    case 'l':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Location));
      break;
    case 'm':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Message));
      break;
    case 'n':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Newline));
      break;
    case 'p':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Level));
      break;
    case 't':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Thread));
      break;
    case 'x':
      converter.reset(new EventFieldConverter(format, EventFieldKind::Ndc));
      break;
    case 'X':
      // An empty key selects the whole map, so "%X{}" means the same as "%X".
      converter.reset(new MdcConverter(format, extractOption(c)));
      break;
    default:
      getLogLog().error(std::string("Unexpected char [") + c + "] at position " +
                        std::to_string(position) + " in conversion patterrn.");
      // The specifier is written as it stands in the pattern.
      converter.reset(new LiteralConverter(currentLiteral));
      break;
  }
  currentLiteral.clear();
  list.push_back(std::move(converter));
  state = State::Literal;
  format.reset();
  // unclosedRest is empty unless extractOption met an unclosed brace. Swapping it in after the
  // converter has been added puts that text behind it: "%d{%H" gives a timestamp in the default
  // format followed by the literal "{%H", which parse adds when its loop ends.
  currentLiteral.swap(unclosedRest);
}

std::string PatternReader::extractOption(char letter) {
  if (position >= pattern.size() || pattern[position] != '{') return std::string();
  const std::string::size_type close = pattern.find('}', position);
  if (close == std::string::npos) {
    // One report, rather than one for each letter of a date format that
    // would otherwise be read as specifiers.
    getLogLog().error(std::string("unclosed %") + letter + "{ in pattern \"" + pattern + "\"");
    unclosedRest = pattern.substr(position);
    // Ends the loop in parse, so the rest of the pattern is not read for specifiers.
    position = pattern.size();
    return std::string();
  }
  // For "{2}" at position 4, close is 6 and the option is the one character at 5; reading then
  // goes on at 7. The search stops at the first "}", so an option cannot contain one.
  std::string option = pattern.substr(position + 1, close - position - 1);
  position = close + 1;
  return option;
}

void PatternReader::addLiteral() {
  if (currentLiteral.empty()) return;
  list.push_back(std::unique_ptr<PatternConverter>(new LiteralConverter(currentLiteral)));
  currentLiteral.clear();
}

}  // namespace pattern

// --- PatternLayout ---------------------------------------------------------

PatternLayout::PatternLayout(const std::string& patternText) { init(patternText); }

PatternLayout::PatternLayout(const helpers::Properties& properties) : Layout(properties) {
  const bool hasPattern = properties.exists("Pattern");
  const bool hasConversionPattern = properties.exists("ConversionPattern");
  if (hasPattern) {
    getLogLog().warn(
        "PatternLayout- the \"Pattern\" property has been deprecated.  "
        "Use \"ConversionPattern\" instead.");
  }
  // ConversionPattern wins when both properties are present; the older name then only causes the
  // warning above.
  if (hasConversionPattern) {
    init(properties.getProperty("ConversionPattern"));
  } else if (hasPattern) {
    init(properties.getProperty("Pattern"));
  } else {
    throw std::runtime_error("ConversionPattern not specified in properties");
  }
}

PatternLayout::~PatternLayout() = default;

bool PatternLayout::canFormatConcurrently() const {
  // A derived class may bring state or overrides of its own, so only the exact class answers true.
  return typeid(*this) == typeid(PatternLayout);
}

void PatternLayout::formatAndAppend(std::ostream& output, const spi::InternalLoggingEvent& event) {
  // An event text buffer's own stream has no tied stream and nothing to
  // flush: its buffer is written into directly.
  if (detail::EventText* const direct = detail::EventText::of(output)) {
    // This path makes no sentry, so the stream state is tested by hand: a stream that is not good
    // gets failbit and no text, as a sentry would do.
    if (output.good()) {
      pattern::TextSink sink(*direct);
      for (const pattern::Step& step : steps) {
        switch (step.kind) {
          case pattern::Step::Kind::Literal:
            direct->append(step.text, step.length);
            break;
          case pattern::Step::Kind::Message: {
            const std::string& message = event.getMessage();
            direct->append(message.data(), message.size());
            break;
          }
          case pattern::Step::Kind::Thread: {
            // Not filled yet: the event is on the thread that made it, whose
            // name is written without copying it into the event first.
            if (const std::string* thread = spi::EventThreadAccess::filledThread(event)) {
              direct->append(thread->data(), thread->size());
            } else {
              std::size_t length;
              const char* const name = thread::currentThreadNameText(&length);
              direct->append(name, length);
            }
            break;
          }
          case pattern::Step::Kind::Level: {
            const LogLevel level = event.getLogLevel();
            if (level >= TRACE_LOG_LEVEL && level <= OFF_LOG_LEVEL && level % 10000 == 0) {
              // The table entry already has the widths applied. Another level goes through the
              // converter, which applies them itself.
              const std::string& name = step.levelNames[level / 10000];
              direct->append(name.data(), name.size());
            } else {
              step.converter->appendPadded(sink, event);
            }
            break;
          }
          case pattern::Step::Kind::LoggerName: {
            const std::string& name = event.getLoggerName();
            direct->append(name.data(), name.size());
            break;
          }
          case pattern::Step::Kind::Timestamp: {
            const auto* const time = static_cast<const pattern::TimestampConverter*>(step.converter);
            // appendCached writes nothing when it returns false, so calling writeTime afterwards
            // cannot put the time in twice.
            if (!time->appendCached(*direct, event.getTimestamp())) time->writeTime(sink, event);
            break;
          }
          case pattern::Step::Kind::Converter:
            step.converter->appendPadded(sink, event);
            break;
        }
        // Runs after each kind of step, so the cases above must leave the switch with break; a
        // return would lose the fixed text and the remaining steps.
        if (step.afterLength != 0) direct->append(step.after, step.afterLength);
      }
    } else {
      output.setstate(std::ios::failbit);
    }
    return;
  }
  // One sentry for the whole event (it flushes a tied stream, as each
  // stream write would), then straight to the stream buffer.
  const std::ostream::sentry ready(output);
  // The sentry has already marked the stream as failed if it was not good, so the event is dropped
  // without a partial write.
  if (!ready) return;
  pattern::TextSink sink(*output.rdbuf());
  for (const auto& converter : parsedPattern) converter->appendPadded(sink, event);
  // The sink only remembers a failure and the remaining converters still run, so part of the event
  // may already be in the stream buffer when badbit is set.
  if (sink.hasFailed()) output.setstate(std::ios::badbit);
  // Writing straight to the stream buffer bypasses the stream's output operations, so a stream
  // that asks for flushing after output is flushed here, once the whole event is in.
  if (output.flags() & std::ios::unitbuf) output.flush();
}

void PatternLayout::init(const std::string& patternText) {
  // pattern is the member here and the namespace on the next line: a name before "::" is looked up
  // without regard to data members.
  pattern = patternText;
  pattern::PatternReader reader(patternText);
  parsedPattern = reader.parse();

  // The reader never leaves an empty slot; the check keeps formatAndAppend
  // free of null tests should that ever change.
  for (auto& converter : parsedPattern) {
    if (!converter) {
      getLogLog().error("Parsed Pattern created a NULL PatternConverter");
      converter.reset(new pattern::LiteralConverter(""));
    }
  }
  // Only an empty pattern gives an empty list, since any other leaves at least one converter or
  // literal. The message alone is then written, without a line feed.
  if (parsedPattern.empty()) {
    getLogLog().warn("PatternLayout pattern is empty.  Using default...");
    parsedPattern.emplace_back(
        new pattern::EventFieldConverter(pattern::FieldFormat(), pattern::EventFieldKind::Message));
  }
  // Has to come last: the steps hold raw pointers into the converters, so replacing one or adding
  // the default afterwards would leave them dangling or incomplete.
  steps = pattern::stepsOf(parsedPattern);
}

}  // namespace sorvane
