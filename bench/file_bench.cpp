// The cost of logging to a file: events per second to a FileAppender
// through the pattern layout of the demo, buffered and with a flush after
// each event, from one and from four threads; and the cost of one rollover
// of a RollingFileAppender.
#include <benchmark/benchmark.h>
#include <sorvane/sorvane.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

namespace {

const char* const demoPattern = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c - %m%n";
const std::string message = "request served in 12 ms for client 10.0.0.7";

// A folder of the benchmark's own under the system's temporary folder.
class BenchDir {
 public:
  BenchDir()
      : path(std::filesystem::temp_directory_path() /
             ("sorvane-file-bench-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

// Shared by the threads of one run: made by thread 0 before the timed loop
// (the loop's start waits for every thread) and dropped after it.
struct FileSetup {
  explicit FileSetup(bool immediateFlush) {
    hierarchy.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
    logger = hierarchy.getInstance("bench.file");
    sorvane::SharedAppenderPtr file(
        new sorvane::FileAppender(dir.file("bench.log"), std::ios::trunc, immediateFlush));
    file->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(demoPattern)));
    logger.addAppender(file);
  }
  BenchDir dir;
  sorvane::Hierarchy hierarchy;
  sorvane::Logger logger = hierarchy.getRoot();
};

std::unique_ptr<FileSetup> shared;

void BM_FileAppender(benchmark::State& state) {
  if (state.thread_index() == 0) shared.reset(new FileSetup(state.range(0) != 0));
  for (auto _ : state) shared->logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    shared->hierarchy.shutdown();
    shared.reset();
  }
}
BENCHMARK(BM_FileAppender)->ArgName("immediateFlush")->Arg(0)->Arg(1)->Threads(1)->UseRealTime();
BENCHMARK(BM_FileAppender)->ArgName("immediateFlush")->Arg(0)->Arg(1)->Threads(4)->UseRealTime();

// Gives the benchmark the protected rollover.
class RollingProbe : public sorvane::RollingFileAppender {
 public:
  using sorvane::RollingFileAppender::RollingFileAppender;
  void rollOver() {
    sorvane::thread::Guard guard(objectMutex);
    rollover();
  }
};

// One rollover of a live file holding a few events, with maxBackupIndex
// backups to shift (all present after the first rounds).
void BM_Rollover(benchmark::State& state) {
  BenchDir dir;
  sorvane::helpers::SharedObjectPtr<RollingProbe> appender(
      new RollingProbe(dir.file("roll.log"), sorvane::RollingFileAppender::maximumFileSize,
                       static_cast<int>(state.range(0)), false));
  appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(demoPattern)));
  const sorvane::spi::InternalLoggingEvent event("bench.roll", sorvane::INFO_LOG_LEVEL, message,
                                                 __FILE__, __LINE__);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10; ++i) appender->doAppend(event);
    state.ResumeTiming();
    appender->rollOver();
  }
  appender->close();
}
BENCHMARK(BM_Rollover)->ArgName("maxBackupIndex")->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
