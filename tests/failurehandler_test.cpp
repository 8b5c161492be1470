// The failure handler, tested on a real crash: a child process logs 1,000
// lines to a buffered file and to an AsyncAppender in front of another one,
// and then faults; both files must hold every line, then the fatal line and
// the stack trace, and the child must end as the fault would have ended it
// without the handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#endif

#include "testing_support.h"

using sorvane_test::TempDir;
using sorvane_test::linesOf;
using sorvane_test::readFile;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "PREFIX" followed by a decimal thread id and nothing else.
bool isPrefixAndThreadId(const std::string& line, const std::string& prefix) {
  if (!startsWith(line, prefix) || line.size() == prefix.size()) return false;
  return line.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

#if !defined(_WIN32)
typedef int Ending;  // the signal that ended the child
const Ending segmentationFault = SIGSEGV;
#else
typedef unsigned Ending;  // the child's exit code: the exception's code
const Ending segmentationFault = 0xC0000005u;
#endif

// Whether the child, whose status std::system gave, ended as expected.
testing::AssertionResult endedBy(int status, Ending expected) {
#if !defined(_WIN32)
  if (!WIFSIGNALED(status)) return testing::AssertionFailure() << "status " << status;
  if (WTERMSIG(status) != expected) {
    return testing::AssertionFailure() << "signal " << WTERMSIG(status) << ", not " << expected;
  }
#else
  if (static_cast<Ending>(status) != expected) {
    return testing::AssertionFailure() << "exit code " << std::hex << static_cast<Ending>(status)
                                       << ", not " << expected;
  }
#endif
  return testing::AssertionSuccess();
}

struct CrashCase {
  const char* mode;
  const char* fatalLine;  // without the thread id
#if !defined(_WIN32)
  int signal;
#else
  unsigned exitCode;
#endif
  const char* alsoOnStandardError;  // "" for nothing
};

class FailureHandlerTest : public testing::TestWithParam<CrashCase> {
 protected:
  // Runs the child; returns its status as std::system gives it.
  int runChild(const std::string& mode) {
    std::string command;
#if !defined(_WIN32)
    // The sanitizers' own fault handlers stay out of the way, so that the
    // child ends by the signal itself.
    command = "ASAN_OPTIONS=handle_segv=0:handle_abort=0 TSAN_OPTIONS=handle_segv=0:handle_abort=0 exec ";
#endif
    command += std::string(SORVANE_CRASH_CHILD) + " " + mode + " " + dir.path().string() + " 2>" +
               errFile();
    return std::system(command.c_str());
  }
  std::string errFile() const { return dir.file("stderr.txt"); }

  TempDir dir;
};

TEST_P(FailureHandlerTest, TheLogKeepsEveryLineThenTheFatalLineAndTheTrace) {
  const CrashCase& c = GetParam();
  const int status = runChild(c.mode);
#if !defined(_WIN32)
  ASSERT_TRUE(endedBy(status, c.signal));
#else
  ASSERT_TRUE(endedBy(status, c.exitCode));
#endif

  // The file written directly, and the one behind the AsyncAppender.
  for (const char* file : {"buffered.log", "behind-async.log"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> lines = linesOf(readFile(dir.file(file)));
    ASSERT_GE(lines.size(), 1001u) << readFile(dir.file(file));
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(lines[i], "INFO - line " + std::to_string(i));
    }
    EXPECT_TRUE(isPrefixAndThreadId(lines[1000], std::string("FATAL - ") + c.fatalLine))
        << lines[1000];
    // Installed by the key and by the call: one handler, one fatal line.
    size_t fatalLines = 0;
    for (const std::string& line : lines) fatalLines += startsWith(line, "FATAL - ") ? 1 : 0;
    EXPECT_EQ(fatalLines, 1u);
    // Then the trace: one raw line per frame, at least the faulting one.
    ASSERT_GE(lines.size(), 1002u);
    for (size_t i = 1001; i < lines.size(); ++i) EXPECT_FALSE(lines[i].empty());
  }

  const std::vector<std::string> err = linesOf(readFile(errFile()));
  ASSERT_GE(err.size(), 2u);
  EXPECT_TRUE(isPrefixAndThreadId(err[0], c.fatalLine)) << err[0];
  // The same trace on standard error, then the program's own handler.
  if (*c.alsoOnStandardError != '\0') {
    EXPECT_EQ(err.back(), c.alsoOnStandardError);
  }
}

// An appender whose lock another thread holds is skipped after a bounded
// wait: the crash neither hangs nor loses the other appender's lines.
TEST_F(FailureHandlerTest, AnAppenderLockedByAnotherThreadIsSkipped) {
  const int status = runChild("segv-held");
  ASSERT_TRUE(endedBy(status, segmentationFault));
  const std::vector<std::string> lines = linesOf(readFile(dir.file("buffered.log")));
  ASSERT_GE(lines.size(), 1001u);
  EXPECT_EQ(lines[999], "INFO - line 999");
  EXPECT_TRUE(startsWith(lines[1000], "FATAL - Fatal ")) << lines[1000];
  EXPECT_EQ(readFile(dir.file("held.log")), "");
}

// A fault inside the handler (here in a layout asked for the fatal line)
// ends the process at once, by the default action of that fault.
TEST_F(FailureHandlerTest, ASecondFaultInsideTheHandlerGoesToTheDefaultAction) {
  const int status = runChild("segv-twice");
  ASSERT_TRUE(endedBy(status, segmentationFault));
  const std::vector<std::string> lines = linesOf(readFile(dir.file("buffered.log")));
  ASSERT_GE(lines.size(), 1001u);
  EXPECT_TRUE(startsWith(lines[1000], "FATAL - Fatal ")) << lines[1000];
  const std::vector<std::string> err = linesOf(readFile(errFile()));
  ASSERT_FALSE(err.empty());
  EXPECT_TRUE(startsWith(err[0], "Fatal ")) << err[0];
}

// A crash path that hangs (here a layout that never returns, on the crashing
// thread itself) is ended by the deadline, with the fault's own ending.
TEST_F(FailureHandlerTest, ACrashPathThatHangsIsEndedByTheDeadline) {
#if defined(SORVANE_TEST_UNDER_TSAN)
  // ThreadSanitizer holds back every asynchronous signal (the deadline's
  // alarm) until the signal handler that runs has returned.
  GTEST_SKIP() << "the deadline's alarm cannot arrive under ThreadSanitizer";
#endif
  const int status = runChild("segv-hang");
  ASSERT_TRUE(endedBy(status, segmentationFault));
  const std::vector<std::string> lines = linesOf(readFile(dir.file("buffered.log")));
  ASSERT_GE(lines.size(), 1001u);
  EXPECT_TRUE(startsWith(lines[1000], "FATAL - Fatal ")) << lines[1000];
  const std::string err = readFile(errFile());
  EXPECT_NE(err.find("sorvane: the failure handler ran out of time\n"), std::string::npos) << err;
}

#if !defined(_WIN32)
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureHandlerTest,
    testing::Values(CrashCase{"segv", "Fatal signal SIGSEGV (11) in thread ", SIGSEGV, ""},
                    CrashCase{"abort", "Fatal signal SIGABRT (6) in thread ", SIGABRT, ""},
                    CrashCase{"segv-program", "Fatal signal SIGSEGV (11) in thread ", SIGSEGV,
                              "program handler ran"}),
    [](const testing::TestParamInfo<CrashCase>& param) {
      std::string name = param.param.mode;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });
#else
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureHandlerTest,
    testing::Values(CrashCase{"segv",
                              "Fatal exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION) in thread ",
                              0xC0000005u, ""}),
    [](const testing::TestParamInfo<CrashCase>& param) { return std::string(param.param.mode); });
#endif

}  // namespace
