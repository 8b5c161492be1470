/// @file
/// installFailureHandler: the last lines of a crashing process reach its log
/// files.
#ifndef SORVANE_FAILUREHANDLER_H
#define SORVANE_FAILUREHANDLER_H

#include <sorvane/config.h>

namespace sorvane {

/// Installs the failure handler, once per process; later calls (and the
/// configuration key "sorvane.failureHandler=true") do nothing more. Opt-in.
///
/// It catches, on Linux, the signals SIGSEGV, SIGABRT, SIGBUS, SIGFPE and
/// SIGILL (sigaction), and on Windows an exception nobody handled
/// (SetUnhandledExceptionFilter). On the faulting thread it then, in order:
///  1. writes "Fatal signal SIGSEGV (11) in thread 1234" (on Windows "Fatal
///     exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION) in thread 1234")
///     and a stack trace, one frame per line with its module and offset, to
///     standard error;
///  2. delivers what every AsyncAppender holds, on the faulting thread where
///     its worker does not finish, for at most 1 s in all;
///  3. flushes every file appender alive in the process, then writes that
///     line to it, as a FATAL event of the logger "sorvane" through its
///     layout, after everything logged there, followed by the stack trace as
///     raw lines;
///  4. puts back the handlers that were there before and lets the fault take
///     its course: the faulting instruction runs again, or the signal is
///     raised again, so the process ends as it would have without the
///     handler (the same signal, exit status and core dump); a handler the
///     program installed earlier still runs. On Windows the previous filter
///     runs, or the system's own handling ends the process.
///
/// Async-signal safety. Steps 1 and 4 are async-signal-safe on Linux (write,
/// backtrace_symbols_fd once the unwinder is loaded, which installation
/// makes sure of, sigaction, raise). Steps 2 and 3 are not: delivering
/// events, formatting through a layout and writing through a file stream may
/// allocate and take locks. They are bounded instead: the delivery of queued
/// events stops after 1 s and takes its locks only by trying; each lock of
/// step 3 (the registry of file appenders, each appender's own) is waited
/// for at most 200 ms and an appender whose lock another thread holds is
/// skipped, never waited for without end; and the
/// whole crash path has a deadline of 5 s (an alarm on Linux, a watching
/// thread on Windows), after which the fault takes its default course
/// wherever the handler is, so that a crash never hangs (a crash inside the
/// allocator, say). A second fault while the handler runs goes straight to
/// the default action.
///
/// Returns false when the handlers could not be installed. Thread-safe.
SORVANE_EXPORT bool installFailureHandler();

}  // namespace sorvane

#endif  // SORVANE_FAILUREHANDLER_H
