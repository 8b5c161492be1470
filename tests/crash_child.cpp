// A program that crashes on purpose, for the failure handler's tests. It is
// configured from properties with the failure handler on (and installs it a
// second time by call), logs 1,000 numbered lines to a buffered file and to
// an AsyncAppender in front of another buffered file, and then faults in the
// way its first argument names:
//   segv          a null dereference
//   abort         std::abort()
//   segv-program  a null dereference, with a SIGSEGV handler of the program
//                 installed before the library's (POSIX only); it writes
//                 "program handler ran" to standard error
//   segv-held     a null dereference while another thread holds the lock of
//                 a second file appender, held.log, for ever (its layout
//                 never returns)
//   segv-twice    a null dereference, with a second file appender, twice.log,
//                 whose layout faults again on the FATAL event
//   segv-hang     a null dereference, with a second file appender, hang.log,
//                 whose layout never returns from a FATAL event: the crash
//                 path's deadline has to end the process
// The second argument is the folder for the log files buffered.log and
// behind-async.log.
#include <sorvane/sorvane.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)
void programHandler(int signo) {
  static const char text[] = "program handler ran\n";
  if (write(STDERR_FILENO, text, sizeof text - 1) < 0) return;
  signal(signo, SIG_DFL);  // the fault, run again, then ends the process
}
#endif

int* volatile nothing = nullptr;

// The undefined-behaviour sanitizer would stop the store before it faults.
__attribute__((no_sanitize("undefined"))) void dereferenceNull() { *nothing = 42; }

std::atomic<bool> layoutEntered{false};

// Faults on whatever it is given to format.
class FaultingLayout : public sorvane::Layout {
 public:
  void formatAndAppend(std::ostream&, const sorvane::spi::InternalLoggingEvent&) override {
    dereferenceNull();
  }
};

// Holds its appender's lock for ever: it never returns.
class StuckLayout : public sorvane::Layout {
 public:
  void formatAndAppend(std::ostream&, const sorvane::spi::InternalLoggingEvent&) override {
    layoutEntered.store(true);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_child segv|abort|segv-program FOLDER\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::string folder = argv[2];
  for (char& c : folder) {
    if (c == '\\') c = '/';  // a properties value keeps forward slashes as they are
  }
#if !defined(_WIN32)
  if (mode == "segv-program") signal(SIGSEGV, programHandler);
#endif

  std::istringstream config(
      "sorvane.failureHandler=true\n"
      "sorvane.rootLogger=INFO, buffered, async\n"
      "sorvane.appender.buffered=sorvane::FileAppender\n"
      "sorvane.appender.buffered.File=" + folder + "/buffered.log\n"
      "sorvane.appender.buffered.ImmediateFlush=false\n"
      "sorvane.appender.async=sorvane::AsyncAppender\n"
      "sorvane.appender.async.AppenderRef=behind\n"
      "sorvane.appender.behind=sorvane::FileAppender\n"
      "sorvane.appender.behind.File=" + folder + "/behind-async.log\n"
      "sorvane.appender.behind.ImmediateFlush=false\n");
  sorvane::PropertyConfigurator configurator(config);
  configurator.configure();
  sorvane::installFailureHandler();

  sorvane::Logger log = sorvane::Logger::getInstance("app");
  for (int i = 0; i < 1000; ++i) SORVANE_INFO(log, "line " << i);

  if (mode == "segv-twice") {
    sorvane::SharedAppenderPtr twice(new sorvane::FileAppender(folder + "/twice.log"));
    twice->setLayout(std::unique_ptr<sorvane::Layout>(new FaultingLayout));
    log.addAppender(twice);  // added after the lines: only the fatal one reaches it
  }
  if (mode == "segv-hang") {
    sorvane::SharedAppenderPtr hang(new sorvane::FileAppender(folder + "/hang.log"));
    hang->setLayout(std::unique_ptr<sorvane::Layout>(new StuckLayout));
    log.addAppender(hang);  // added after the lines: only the fatal one reaches it
  }
  if (mode == "segv-held") {
    sorvane::SharedAppenderPtr held(new sorvane::FileAppender(folder + "/held.log"));
    held->setLayout(std::unique_ptr<sorvane::Layout>(new StuckLayout));
    sorvane::Logger holder = sorvane::Logger::getInstance("holder");
    holder.setAdditivity(false);
    holder.addAppender(held);
    std::thread([holder] { SORVANE_INFO(holder, "never written"); }).detach();
    while (!layoutEntered.load()) std::this_thread::yield();
  }
  if (mode == "abort") std::abort();
  dereferenceNull();
  return 0;
}
