/// @file
/// {fmt}-style logging statements: SORVANE_TRACE_FMT ... SORVANE_FATAL_FMT and
/// their rate-limited forms. Needs {fmt} 9 (link sorvane::format); not
/// included from sorvane.h.
#ifndef SORVANE_FORMAT_H
#define SORVANE_FORMAT_H

#include <string>

#include <fmt/format.h>

#include <sorvane/loggingmacros.h>

namespace sorvane {
namespace detail {

/// Appends the formatted text to out. The format string is checked against
/// the arguments at compile time (the macros wrap it in FMT_STRING). Used
/// only by the macros below.
///
/// {fmt} writes into a buffer on the stack, and the text is then copied into
/// out (which keeps its capacity from call to call): cheaper than letting
/// {fmt} grow the string itself, which fills every new byte before writing
/// it. A text longer than the 500 bytes of the stack buffer goes through the
/// heap.
template <class... Args>
void formatInto(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::memory_buffer buffer;  // 500 bytes inline
  fmt::vformat_to(fmt::appender(buffer), format, fmt::make_format_args(args...));
  out.append(buffer.data(), buffer.size());
}

}  // namespace detail
}  // namespace sorvane

// The format string and arguments of a _FMT statement as formatInto takes
// them: FMT_STRING around the first, the others as they are. C++17 has no
// __VA_OPT__, so the arguments are counted (up to 32 after the format) to
// tell a lone format string from one with arguments.
/// Internal to the _FMT macros: the 34th argument.
#define SORVANE_FMT_PICK(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, \
                         a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30,  \
                         a31, a32, a33, name, ...)                                              \
  name
/// Internal to the _FMT macros: ONE for a lone format string, else MANY.
#define SORVANE_FMT_ARITY(...)                                                               \
  SORVANE_FMT_PICK(__VA_ARGS__, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY,  \
                   MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY,   \
                   MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, MANY, ONE, unused)
/// Internal to the _FMT macros: a lone format string, checked.
#define SORVANE_FMT_ARGS_ONE(format) FMT_STRING(format)
/// Internal to the _FMT macros: a checked format string and its arguments.
#define SORVANE_FMT_ARGS_MANY(format, ...) FMT_STRING(format), __VA_ARGS__
/// Internal to the _FMT macros: the arguments of formatInto.
#define SORVANE_FMT_ARGS(...) \
  SORVANE_MACRO_CONCAT(SORVANE_FMT_ARGS_, SORVANE_FMT_ARITY(__VA_ARGS__))(__VA_ARGS__)

/// Logs at the given level the text {fmt} makes of a format string and its
/// arguments, with __FILE__ and __LINE__. The level is tested first: a
/// disabled call evaluates no argument and builds nothing. The text is
/// formatted into the calling thread's reusable buffer, so that a short
/// message allocates nothing once the buffer has grown.
#define SORVANE_LOG_FMT(logger, level, ...) SORVANE_LOG_FMT_IF(logger, level, true, __VA_ARGS__)

/// As SORVANE_LOG_FMT, for a call that logs only when, after the level test
/// passed, condition is true as well.
#define SORVANE_LOG_FMT_IF(logger, level, condition, ...)                                    \
  do {                                                                                       \
    const ::sorvane::Logger& sorvane_macro_logger = (logger);                                \
    const ::sorvane::LogLevel sorvane_macro_level = (level);                                 \
    if (sorvane_macro_logger.isEnabledFor(sorvane_macro_level) && (condition)) {             \
      ::sorvane::detail::MessageBuilder sorvane_macro_message(                               \
          ::sorvane::detail::MessageBuilder::TextOnly{});                                    \
      ::sorvane::detail::formatInto(sorvane_macro_message.text(),                            \
                                    SORVANE_FMT_ARGS(__VA_ARGS__));                          \
      sorvane_macro_logger.forcedLog(sorvane_macro_level, sorvane_macro_message.str(),       \
                                     __FILE__, __LINE__);                                    \
    }                                                                                        \
  } while (false)

// The rate-limited _FMT statements, counted as their stream forms are
// (see SORVANE_LOG_EVERY_N in loggingmacros.h).
/// SORVANE_LOG_FMT for the 1st, (n+1)th, (2n+1)th ... execution.
#define SORVANE_LOG_EVERY_N_FMT(logger, level, n, ...)                                       \
  do {                                                                                       \
    static ::std::atomic<unsigned long> sorvane_macro_count{0};                              \
    SORVANE_LOG_FMT_IF(logger, level, ::sorvane::detail::everyN(sorvane_macro_count, (n)),    \
                       __VA_ARGS__);                                                         \
  } while (false)
/// SORVANE_LOG_FMT for the first n executions.
#define SORVANE_LOG_FIRST_N_FMT(logger, level, n, ...)                                       \
  do {                                                                                       \
    static ::std::atomic<unsigned long> sorvane_macro_count{0};                              \
    SORVANE_LOG_FMT_IF(logger, level, ::sorvane::detail::firstN(sorvane_macro_count, (n)),    \
                       __VA_ARGS__);                                                         \
  } while (false)
/// SORVANE_LOG_FMT for the first execution, then at most one per ms
/// milliseconds.
#define SORVANE_LOG_EVERY_MS_FMT(logger, level, ms, ...)                                     \
  do {                                                                                       \
    static ::std::atomic<long long> sorvane_macro_last{::sorvane::detail::noTime};           \
    SORVANE_LOG_FMT_IF(logger, level, ::sorvane::detail::everyMs(sorvane_macro_last, (ms)),   \
                       __VA_ARGS__);                                                         \
  } while (false)

/// SORVANE_LOG_FMT at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::TRACE_LOG_LEVEL, __VA_ARGS__))
/// SORVANE_LOG_FMT at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::DEBUG_LOG_LEVEL, __VA_ARGS__))
/// SORVANE_LOG_FMT at INFO_LOG_LEVEL.
#define SORVANE_INFO_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::INFO_LOG_LEVEL, __VA_ARGS__))
/// SORVANE_LOG_FMT at WARN_LOG_LEVEL.
#define SORVANE_WARN_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::WARN_LOG_LEVEL, __VA_ARGS__))
/// SORVANE_LOG_FMT at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::ERROR_LOG_LEVEL, __VA_ARGS__))
/// SORVANE_LOG_FMT at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_FMT(logger, ...) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_FMT(logger, ::sorvane::FATAL_LOG_LEVEL, __VA_ARGS__))

/// SORVANE_LOG_EVERY_N_FMT at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::TRACE_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::TRACE_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::TRACE_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::TRACE_LOG_LEVEL, ms, __VA_ARGS__))
/// SORVANE_LOG_EVERY_N_FMT at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::DEBUG_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::DEBUG_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::DEBUG_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::DEBUG_LOG_LEVEL, ms, __VA_ARGS__))
/// SORVANE_LOG_EVERY_N_FMT at INFO_LOG_LEVEL.
#define SORVANE_INFO_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::INFO_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at INFO_LOG_LEVEL.
#define SORVANE_INFO_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::INFO_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at INFO_LOG_LEVEL.
#define SORVANE_INFO_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::INFO_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::INFO_LOG_LEVEL, ms, __VA_ARGS__))
/// SORVANE_LOG_EVERY_N_FMT at WARN_LOG_LEVEL.
#define SORVANE_WARN_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::WARN_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at WARN_LOG_LEVEL.
#define SORVANE_WARN_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::WARN_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at WARN_LOG_LEVEL.
#define SORVANE_WARN_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::WARN_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::WARN_LOG_LEVEL, ms, __VA_ARGS__))
/// SORVANE_LOG_EVERY_N_FMT at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::ERROR_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::ERROR_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at ERROR_LOG_LEVEL.
#define SORVANE_ERROR_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::ERROR_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::ERROR_LOG_LEVEL, ms, __VA_ARGS__))
/// SORVANE_LOG_EVERY_N_FMT at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_EVERY_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_N_FMT(logger, ::sorvane::FATAL_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_FIRST_N_FMT at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_FIRST_N_FMT(logger, n, ...) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_FIRST_N_FMT(logger, ::sorvane::FATAL_LOG_LEVEL, n, __VA_ARGS__))
/// SORVANE_LOG_EVERY_MS_FMT at FATAL_LOG_LEVEL.
#define SORVANE_FATAL_EVERY_MS_FMT(logger, ms, ...) \
  SORVANE_FLOORED(::sorvane::FATAL_LOG_LEVEL, \
                  SORVANE_LOG_EVERY_MS_FMT(logger, ::sorvane::FATAL_LOG_LEVEL, ms, __VA_ARGS__))

#endif  // SORVANE_FORMAT_H
