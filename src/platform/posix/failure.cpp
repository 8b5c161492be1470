// Fatal signals and plain signal catching on POSIX systems (Linux): the
// sigaction handlers of the failure handler, the stack trace through glibc's
// backtrace, and the flag-setting handlers of reopenFilesOnSignal.
//
// Everything that runs inside the fatal handler here is async-signal-safe:
// sigaction, write, open, close, alarm, raise, syscall, and
// backtrace/backtrace_symbols_fd once the unwinder is loaded (captureStack
// is called once at installation for that).
#include "platform/platform.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace sorvane {
namespace platform {

namespace {

struct FatalSignal {
  int number;
  const char* name;
};
const FatalSignal fatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
};
const int fatalSignalCount = sizeof fatalSignals / sizeof fatalSignals[0];

// Written once by installFatalFaultHandler before the handlers exist, read
// by the handlers.
FatalFaultCallback fatalCallback = nullptr;
struct sigaction previousActions[fatalSignalCount];
std::atomic<int> crashingSignal{0};  // the signal being handled, 0 while none
unsigned deadlineSeconds = 1;

// Appends text to a fixed buffer, always leaving it terminated.
void appendText(char* buffer, size_t size, size_t* used, const char* text) {
  while (*text != '\0' && *used + 1 < size) buffer[(*used)++] = *text++;
  buffer[*used] = '\0';
}

void appendDecimal(char* buffer, size_t size, size_t* used, unsigned long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[24];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
  appendText(buffer, size, used, text);
}

void setDefaultAction(int signo) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signo, &action, nullptr);
}

// The deadline has passed while the callback still runs: the fault takes
// its default course now. The fatal handler runs with SA_NODEFER, so the
// signal raised here is delivered at once.
void onDeadline(int) {
  const int signo = crashingSignal.load();
  static const char text[] = "sorvane: the failure handler ran out of time\n";
  writeToStandardError(text, sizeof text - 1);
  setDefaultAction(signo);
  raise(signo);
  _exit(128 + signo);  // only if the default action does not end the process
}

void onFatalSignal(int signo, siginfo_t* info, void*) {
  int expected = 0;
  if (!crashingSignal.compare_exchange_strong(expected, signo)) {
    // A fault while the handler runs (or a second thread crashing at the
    // same time): the default action, at once.
    setDefaultAction(signo);
    raise(signo);
    return;
  }
  int index = 0;
  while (index < fatalSignalCount && fatalSignals[index].number != signo) ++index;
  // A fault inside the callback goes straight to the default action.
  for (const FatalSignal& fatal : fatalSignals) {
    if (fatal.number != signo) setDefaultAction(fatal.number);
  }

  FatalFault fault;
  size_t used = 0;
  fault.description[0] = '\0';
  appendText(fault.description, sizeof fault.description, &used, "Fatal signal ");
  appendText(fault.description, sizeof fault.description, &used, fatalSignals[index].name);
  appendText(fault.description, sizeof fault.description, &used, " (");
  appendDecimal(fault.description, sizeof fault.description, &used,
                static_cast<unsigned long>(signo));
  appendText(fault.description, sizeof fault.description, &used, ") in thread ");
  appendDecimal(fault.description, sizeof fault.description, &used,
                static_cast<unsigned long>(syscall(SYS_gettid)));

  struct sigaction deadline;
  memset(&deadline, 0, sizeof deadline);
  deadline.sa_handler = onDeadline;
  sigemptyset(&deadline.sa_mask);
  sigaction(SIGALRM, &deadline, nullptr);
  alarm(deadlineSeconds);

  fatalCallback(fault);

  alarm(0);
  // Back to what was there before, and the fault takes its course: a fault
  // the kernel raised (a null dereference, say) happens again when the
  // handler returns and meets the restored handler with its genuine
  // details; a signal sent (abort, kill) is sent again.
  sigaction(signo, &previousActions[index], nullptr);
  for (int i = 0; i < fatalSignalCount; ++i) {
    if (i != index) sigaction(fatalSignals[i].number, &previousActions[i], nullptr);
  }
  if (info == nullptr || info->si_code <= 0 || signo == SIGABRT) raise(signo);
}

}  // namespace

bool catchSignal(int signo, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(signo, &action, nullptr) == 0;
}

bool installFatalFaultHandler(FatalFaultCallback callback, unsigned deadline) {
  deadlineSeconds = deadline < 1 ? 1 : deadline;
  fatalCallback = callback;
  void* warmUp[4];
  captureStack(warmUp, 4);
  bool ok = true;
  for (int i = 0; i < fatalSignalCount; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: the signal stays deliverable inside the handler, so that
    // raising it again (on a second fault, at the deadline, at the end)
    // takes effect at once.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    if (sigaction(fatalSignals[i].number, &action, &previousActions[i]) != 0) ok = false;
  }
  return ok;
}

void writeToStandardError(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

int captureStack(void** frames, int maxFrames) { return backtrace(frames, maxFrames); }

void writeStackToStandardError(void* const* frames, int count) {
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

bool appendStackToFile(const std::string& path, void* const* frames, int count) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
  return true;
}

}  // namespace platform
}  // namespace sorvane
