// A program that logs while it exits: from a static object's destructor and
// from a detached thread that is still logging when main returns. It must
// end normally (exit code 0) and flush what it logged before the end.
#include <sorvane/sorvane.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> workerStarted{false};

struct LogsWhenDestroyed {
  ~LogsWhenDestroyed() {
    sorvane::Logger late = sorvane::Logger::getInstance("exit.static");
    SORVANE_INFO(late, "static destructor " << 1);
    sorvane::NDCContextCreator context("late");
    late.log(sorvane::WARN_LOG_LEVEL, "static destructor 2");
  }
} logsWhenDestroyed;

}  // namespace

int main() {
  sorvane::BasicConfigurator::doConfigure();
  sorvane::Logger log = sorvane::Logger::getInstance("exit.main");
  SORVANE_INFO(log, "main running");

  std::thread([] {
    sorvane::Logger worker = sorvane::Logger::getInstance("exit.worker");
    for (long i = 0;; ++i) {
      SORVANE_DEBUG(worker, "still logging " << i);
      workerStarted = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }).detach();
  while (!workerStarted) std::this_thread::yield();
  SORVANE_INFO(log, "main returning");
  return 0;
}
