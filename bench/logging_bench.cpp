// The cost of one logging call: disabled, and enabled through the pattern
// layout of the demo to a null appender and to an in-memory stream.
#include <sorvane/sorvane.h>

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

// Shared by the three enabled cases, so their figures differ by appender and by how the message is
// made, not by layout.
const char* const demoPattern = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c - %m%n";

// A text appender that formats into one reused in-memory stream.
class StreamAppender : public sorvane::Appender {
 public:
  // Runs here because a base destructor could no longer reach this class's close().
  ~StreamAppender() override { destructorImpl(); }
  void close() override { closed = true; }

 protected:
  void append(const sorvane::spi::InternalLoggingEvent& event) override {
    // Checked before the write, so the buffer can pass 1048576 bytes by one event; the next call
    // then empties it and writing restarts at zero.
    if (out.tellp() > (1 << 20)) out.str(std::string());
    layout->formatAndAppend(out, event);
  }

 private:
  std::ostringstream out;
};

// A logger two levels below a root at INFO.
struct Setup {
  Setup() {
    // Only the root gets a level; the loggers below inherit INFO, which makes DEBUG calls the
    // disabled case.
    hierarchy.getRoot().setLogLevel(sorvane::INFO_LOG_LEVEL);
    logger = hierarchy.getInstance("bench.a.b");
    hierarchy.getInstance("bench");
    hierarchy.getInstance("bench.a");
  }
  // Must stay declared before logger, whose initializer uses it; it is also destroyed after
  // logger.
  sorvane::Hierarchy hierarchy;
  sorvane::Logger logger = hierarchy.getRoot();
};

// Built once, so the cases that use it don't time string construction.
const std::string message = "request served in 12 ms for client 10.0.0.7";

void BM_DisabledLogOverhead_LoggerLog(benchmark::State& state) {
  Setup s;
  for (auto _ : state) s.logger.log(sorvane::DEBUG_LOG_LEVEL, message, __FILE__, __LINE__);
}
BENCHMARK(BM_DisabledLogOverhead_LoggerLog);

void BM_DisabledLogOverhead_Macro(benchmark::State& state) {
  Setup s;
  for (auto _ : state) SORVANE_DEBUG(s.logger, message);
}
BENCHMARK(BM_DisabledLogOverhead_Macro);

void BM_EnabledLogOverhead_NullAppender(benchmark::State& state) {
  // The library may call this function several times; a fresh hierarchy each time keeps appenders
  // from piling up.
  Setup s;
  sorvane::SharedAppenderPtr null(new sorvane::NullAppender);
  null->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(demoPattern)));
  s.logger.addAppender(null);
  for (auto _ : state) s.logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
}
BENCHMARK(BM_EnabledLogOverhead_NullAppender);

void BM_EnabledLogOverhead_PatternToStream(benchmark::State& state) {
  Setup s;
  sorvane::SharedAppenderPtr stream(new StreamAppender);
  stream->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(demoPattern)));
  s.logger.addAppender(stream);
  for (auto _ : state) s.logger.log(sorvane::INFO_LOG_LEVEL, message, __FILE__, __LINE__);
}
BENCHMARK(BM_EnabledLogOverhead_PatternToStream);

void BM_EnabledLogOverhead_MacroToStream(benchmark::State& state) {
  Setup s;
  sorvane::SharedAppenderPtr stream(new StreamAppender);
  stream->setLayout(std::unique_ptr<sorvane::Layout>(new sorvane::PatternLayout(demoPattern)));
  s.logger.addAppender(stream);
  int n = 0;
  // Unlike the cases with a fixed message, this one also times building the text: "request 1
  // served", then "request 2 served".
  for (auto _ : state) SORVANE_INFO(s.logger, "request " << ++n << " served");
}
BENCHMARK(BM_EnabledLogOverhead_MacroToStream);

}  // namespace

BENCHMARK_MAIN();
