// sorvane's side of bench/compare's synchronous cases, with nothing but the
// library, so that it builds and runs wherever the library does (Windows
// under wine, where no spdlog is at hand): a disabled call, one and four
// threads into one buffered file, and a flush after every event, through
// the same pattern and messages. Each case prints the median of its rounds.
//
//   rates [rounds (default 5)] [scale (default 1.0)]
#include <sorvane/sorvane.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace {

const char* const pattern = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c - %m%n";

double scale = 1.0;
int rounds = 5;

using bench::median;

long scaled(long n) { return bench::scaled(n, scale); }

const std::vector<std::string> messages = bench::makeMessages();

// Events per second of `threads` threads logging perThread events each to a
// new file appender.
double fileRate(int threads, long perThread, bool flushEach) {
  const std::string file = "sorvane-rates.log";
  double seconds;
  {
    sorvane::Hierarchy h;
    sorvane::SharedAppenderPtr appender(new sorvane::FileAppender(file, std::ios::trunc, flushEach));
    appender->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(pattern)));
    sorvane::Logger logger = h.getInstance("bench.file");
    logger.addAppender(appender);
    const auto start = bench::runTogether(threads, [&](int) {
      for (long i = 0; i < perThread; ++i) {
        logger.log(sorvane::INFO_LOG_LEVEL, messages[static_cast<size_t>(i & 63)], __FILE__,
                   __LINE__);
      }
    });
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    h.shutdown();
  }
  std::remove(file.c_str());
  return static_cast<double>(threads) * static_cast<double>(perThread) / seconds;
}

double disabledNanoseconds() {
  const long n = scaled(20000000);
  sorvane::Hierarchy h;
  h.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
  sorvane::Logger logger = h.getInstance("bench.disabled");
  const std::string& m = messages[0];
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) logger.log(sorvane::DEBUG_LOG_LEVEL, m, __FILE__, __LINE__);
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / static_cast<double>(n);
}

template <class Run>
void report(const char* name, const char* unit, Run run) {
  std::vector<double> values;
  for (int r = 0; r < rounds; ++r) values.push_back(run());
  std::printf("%-40s %12.2f %s\n", name, median(values), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
  if (argc > 2) scale = std::atof(argv[2]);
  std::printf("sorvane alone, median of %d rounds\n", rounds);
  report("disabled call, Logger::log", "ns/call", [] { return disabledNanoseconds(); });
  const long total = scaled(1000000);
  report("1 thread, buffered file", "events/s", [&] { return fileRate(1, total, false); });
  report("4 threads, one buffered file", "events/s", [&] { return fileRate(4, total / 4, false); });
  report("1 thread, flush after every event", "events/s",
         [] { return fileRate(1, scaled(200000), true); });
  return 0;
}
