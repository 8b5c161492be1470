/// @file
/// Convenience macros for applications: SORVANE_TRACE ... SORVANE_FATAL,
/// their rate-limited forms (_EVERY_N, _FIRST_N, _EVERY_MS) and
/// SORVANE_TRACE_METHOD. Defining SORVANE_MIN_LEVEL (a level value) before
/// any sorvane header removes every statement below it at compile time.
#ifndef SORVANE_LOGGINGMACROS_H
#define SORVANE_LOGGINGMACROS_H

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

#include <sorvane/config.h>
#include <sorvane/logger.h>
#include <sorvane/loglevel.h>

namespace sorvane {
namespace detail {

struct ThreadMessage;

/// The stream a logging macro writes its message into: the calling thread's
/// reusable buffer, so that an enabled call allocates nothing once the
/// buffer has grown, or a private one when the thread is already building a
/// message (an operator<< that logs). Used only by the macros below.
class SORVANE_EXPORT MessageBuilder {
 public:
  /// Selects the text-only constructor, for messages built without the stream.
  struct TextOnly {};

  MessageBuilder();
  /// As the default constructor, but only the text is made ready: for a
  /// message appended to text() directly, never through stream().
  explicit MessageBuilder(TextOnly);
  ~MessageBuilder();
  MessageBuilder(const MessageBuilder&) = delete;
  MessageBuilder& operator=(const MessageBuilder&) = delete;

  /// The message stream, writing into the text.
  std::ostream& stream();
  /// The message text.
  const std::string& str();
  /// The message text, to append to directly.
  std::string& text();

 private:
  ThreadMessage* message;
  bool owned;
};

/// The counter of one rate-limited statement: true for the 1st, (n+1)th,
/// (2n+1)th ... call. n of 0 or less logs every call. Thread-safe.
inline bool everyN(std::atomic<unsigned long>& count, long n) {
  const unsigned long seen = count.fetch_add(1, std::memory_order_relaxed);
  return n <= 1 || seen % static_cast<unsigned long>(n) == 0;
}

/// True for the first n calls, and never again. The count stops growing once
/// it has reached n (plus at most one per thread racing past the check), so
/// it never wraps. Thread-safe.
inline bool firstN(std::atomic<unsigned long>& count, long n) {
  if (n <= 0 || count.load(std::memory_order_relaxed) >= static_cast<unsigned long>(n)) {
    return false;
  }
  return count.fetch_add(1, std::memory_order_relaxed) < static_cast<unsigned long>(n);
}

/// The start value of an everyMs clock: no call yet.
constexpr long long noTime = -(1LL << 62);

/// True for the first call and then for at most one call per interval of
/// milliseconds (steady clock): of several threads arriving together, one
/// wins. Thread-safe.
inline bool everyMs(std::atomic<long long>& last, long long milliseconds) {
  const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  long long previous = last.load(std::memory_order_relaxed);
  if (previous != noTime && now - previous < milliseconds) return false;
  return last.compare_exchange_strong(previous, now, std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace sorvane

/// Logs expr, anything that can be written to a std::ostream with a chain of
/// <<, at the given level, with __FILE__ and __LINE__. The level is tested
/// first: a disabled call evaluates nothing of expr and builds nothing.
#define SORVANE_LOG(logger, level, expr) SORVANE_LOG_IF(logger, level, true, expr)

/// As SORVANE_LOG, for a call that logs only when, after the level test
/// passed, condition is true as well (the rate-limited forms below).
#define SORVANE_LOG_IF(logger, level, condition, expr)                                   \
  do {                                                                                   \
    const ::sorvane::Logger& sorvane_macro_logger = (logger);                            \
    const ::sorvane::LogLevel sorvane_macro_level = (level);                             \
    if (sorvane_macro_logger.isEnabledFor(sorvane_macro_level) && (condition)) {         \
      ::sorvane::detail::MessageBuilder sorvane_macro_message;                           \
      sorvane_macro_message.stream() << expr;                                            \
      sorvane_macro_logger.forcedLog(sorvane_macro_level, sorvane_macro_message.str(),   \
                                     __FILE__, __LINE__);                                \
    }                                                                                    \
  } while (false)

// Rate-limited statements. Each statement counts its own executions (per
// call site, with thread-safe counters) and only those whose level is
// enabled: a disabled statement counts nothing.
/// SORVANE_LOG for the 1st, (n+1)th, (2n+1)th ... execution of the statement.
#define SORVANE_LOG_EVERY_N(logger, level, n, expr)                                       \
  do {                                                                                    \
    static ::std::atomic<unsigned long> sorvane_macro_count{0};                           \
    SORVANE_LOG_IF(logger, level, ::sorvane::detail::everyN(sorvane_macro_count, (n)),     \
                   expr);                                                                 \
  } while (false)
/// SORVANE_LOG for the first n executions of the statement.
#define SORVANE_LOG_FIRST_N(logger, level, n, expr)                                       \
  do {                                                                                    \
    static ::std::atomic<unsigned long> sorvane_macro_count{0};                           \
    SORVANE_LOG_IF(logger, level, ::sorvane::detail::firstN(sorvane_macro_count, (n)),     \
                   expr);                                                                 \
  } while (false)
/// SORVANE_LOG for the first execution, then at most one per ms milliseconds.
#define SORVANE_LOG_EVERY_MS(logger, level, ms, expr)                                     \
  do {                                                                                    \
    static ::std::atomic<long long> sorvane_macro_last{::sorvane::detail::noTime};        \
    SORVANE_LOG_IF(logger, level, ::sorvane::detail::everyMs(sorvane_macro_last, (ms)),    \
                   expr);                                                                 \
  } while (false)

// The compile-time floor. Define SORVANE_MIN_LEVEL (a level value, 20000
// for INFO) before any sorvane header, typically on the compiler's command
// line, and every statement macro of a lower level (stream, _FMT,
// rate-limited and SORVANE_TRACE_METHOD) compiles to nothing: its arguments
// are not evaluated and neither its code nor its strings reach the object
// file, whatever the optimisation level (the statement is discarded by
// if constexpr; it is still checked, so it cannot rot). SORVANE_LOG and the
// SORVANE_LOG_* forms take the level at run time and are not covered.
#if defined(SORVANE_MIN_LEVEL)
/// statement, kept only when level is at or above SORVANE_MIN_LEVEL.
#define SORVANE_FLOORED(level, statement)             \
  do {                                                \
    if constexpr ((level) >= (SORVANE_MIN_LEVEL)) {   \
      statement;                                      \
    }                                                 \
  } while (false)
#else
/// statement, kept only when level is at or above SORVANE_MIN_LEVEL.
#define SORVANE_FLOORED(level, statement) statement
#endif

/// SORVANE_LOG at TRACE_LOG_LEVEL.
#define SORVANE_TRACE(logger, expr) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::TRACE_LOG_LEVEL, expr))
/// SORVANE_LOG at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG(logger, expr) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::DEBUG_LOG_LEVEL, expr))
/// SORVANE_LOG at INFO_LOG_LEVEL.
#define SORVANE_INFO(logger, expr) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::INFO_LOG_LEVEL, expr))
/// SORVANE_LOG at WARN_LOG_LEVEL.
#define SORVANE_WARN(logger, expr) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::WARN_LOG_LEVEL, expr))
/// SORVANE_LOG at ERROR_LOG_LEVEL.
#define SORVANE_ERROR(logger, expr) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::ERROR_LOG_LEVEL, expr))
/// SORVANE_LOG at FATAL_LOG_LEVEL.
#define SORVANE_FATAL(logger, expr) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG(logger, ::sorvane::FATAL_LOG_LEVEL, expr))

/// SORVANE_LOG_EVERY_N at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::TRACE_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::TRACE_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::TRACE_LOG_LEVEL, ms, expr))
/// SORVANE_LOG_EVERY_N at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::DEBUG_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::DEBUG_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::DEBUG_LOG_LEVEL, ms, expr))
/// SORVANE_LOG_EVERY_N at INFO_LOG_LEVEL.
#define SORVANE_INFO_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::INFO_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at INFO_LOG_LEVEL.
#define SORVANE_INFO_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::INFO_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at INFO_LOG_LEVEL.
#define SORVANE_INFO_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::INFO_LOG_LEVEL, ms, expr))
/// SORVANE_LOG_EVERY_N at WARN_LOG_LEVEL.
#define SORVANE_WARN_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::WARN_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at WARN_LOG_LEVEL.
#define SORVANE_WARN_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::WARN_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at WARN_LOG_LEVEL.
#define SORVANE_WARN_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::WARN_LOG_LEVEL, ms, expr))
/// SORVANE_LOG_EVERY_N at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::ERROR_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::ERROR_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::ERROR_LOG_LEVEL, ms, expr))
/// SORVANE_LOG_EVERY_N at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_EVERY_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N(logger, ::sorvane::FATAL_LOG_LEVEL, n, expr))
/// SORVANE_LOG_FIRST_N at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_FIRST_N(logger, n, expr) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N(logger, ::sorvane::FATAL_LOG_LEVEL, n, expr))
/// SORVANE_LOG_EVERY_MS at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_EVERY_MS(logger, ms, expr) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS(logger, ::sorvane::FATAL_LOG_LEVEL, ms, expr))

#define SORVANE_MACRO_CONCAT_INNER(a, b) a##b
#define SORVANE_MACRO_CONCAT(a, b) SORVANE_MACRO_CONCAT_INNER(a, b)

/// Traces the rest of the enclosing scope with a TraceLogger: "ENTER: text"
/// now and "EXIT:  text" when the scope ends, both at TRACE_LOG_LEVEL. Below
/// a SORVANE_MIN_LEVEL floor above TRACE it is an empty statement.
#if defined(SORVANE_MIN_LEVEL) && (SORVANE_MIN_LEVEL) > 0
/// Removed by the SORVANE_MIN_LEVEL floor: an empty statement.
#define SORVANE_TRACE_METHOD(logger, text)                                   \
  do {                                                                       \
    if constexpr (false) {                                                   \
      ::sorvane::TraceLogger sorvane_trace_logger((logger), (text), __FILE__, \
                                                  __LINE__);                 \
    }                                                                        \
  } while (false)
#else
#define SORVANE_TRACE_METHOD(logger, text)                                            \
  ::sorvane::TraceLogger SORVANE_MACRO_CONCAT(sorvane_trace_logger_, __LINE__)(        \
      (logger), (text), __FILE__, __LINE__)
#endif

#endif  // SORVANE_LOGGINGMACROS_H
