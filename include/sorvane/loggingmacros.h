/// @file
/// Convenience macros for applications: SORVANE_TRACE ... SORVANE_FATAL and
/// SORVANE_TRACE_METHOD.
#ifndef SORVANE_LOGGINGMACROS_H
#define SORVANE_LOGGINGMACROS_H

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
  MessageBuilder();
  ~MessageBuilder();
  MessageBuilder(const MessageBuilder&) = delete;
  MessageBuilder& operator=(const MessageBuilder&) = delete;

  std::ostream& stream();
  const std::string& str();

 private:
  ThreadMessage* message;
  bool owned;
};

}  // namespace detail
}  // namespace sorvane

/// Logs expr, anything that can be written to a std::ostream with a chain of
/// <<, at the given level, with __FILE__ and __LINE__. The level is tested
/// first: a disabled call evaluates nothing of expr and builds nothing.
#define SORVANE_LOG(logger, level, expr)                                                 \
  do {                                                                                   \
    const ::sorvane::Logger& sorvane_macro_logger = (logger);                            \
    const ::sorvane::LogLevel sorvane_macro_level = (level);                             \
    if (sorvane_macro_logger.isEnabledFor(sorvane_macro_level)) {                        \
      ::sorvane::detail::MessageBuilder sorvane_macro_message;                           \
      sorvane_macro_message.stream() << expr;                                            \
      sorvane_macro_logger.forcedLog(sorvane_macro_level, sorvane_macro_message.str(),   \
                                     __FILE__, __LINE__);                                \
    }                                                                                    \
  } while (false)

/// SORVANE_LOG at TRACE_LOG_LEVEL.
#define SORVANE_TRACE(logger, expr) SORVANE_LOG(logger, ::sorvane::TRACE_LOG_LEVEL, expr)
/// SORVANE_LOG at DEBUG_LOG_LEVEL.
#define SORVANE_DEBUG(logger, expr) SORVANE_LOG(logger, ::sorvane::DEBUG_LOG_LEVEL, expr)
/// SORVANE_LOG at INFO_LOG_LEVEL.
#define SORVANE_INFO(logger, expr) SORVANE_LOG(logger, ::sorvane::INFO_LOG_LEVEL, expr)
/// SORVANE_LOG at WARN_LOG_LEVEL.
#define SORVANE_WARN(logger, expr) SORVANE_LOG(logger, ::sorvane::WARN_LOG_LEVEL, expr)
/// SORVANE_LOG at ERROR_LOG_LEVEL.
#define SORVANE_ERROR(logger, expr) SORVANE_LOG(logger, ::sorvane::ERROR_LOG_LEVEL, expr)
/// SORVANE_LOG at FATAL_LOG_LEVEL.
#define SORVANE_FATAL(logger, expr) SORVANE_LOG(logger, ::sorvane::FATAL_LOG_LEVEL, expr)

#define SORVANE_MACRO_CONCAT_INNER(a, b) a##b
#define SORVANE_MACRO_CONCAT(a, b) SORVANE_MACRO_CONCAT_INNER(a, b)

/// Traces the rest of the enclosing scope with a TraceLogger: "ENTER: text"
/// now and "EXIT:  text" when the scope ends, both at TRACE_LOG_LEVEL.
#define SORVANE_TRACE_METHOD(logger, text)                                            \
  ::sorvane::TraceLogger SORVANE_MACRO_CONCAT(sorvane_trace_logger_, __LINE__)(        \
      (logger), (text), __FILE__, __LINE__)

#endif  // SORVANE_LOGGINGMACROS_H
