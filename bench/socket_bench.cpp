// Events per second through a SocketAppender to a receiver on loopback, from
// one and from four logging threads; and the cost of encoding and decoding
// one event record on its own.
//
// The receiver runs in this process (the receiver example's client handling)
// and writes what it decodes to a NullAppender, so the figures measure the
// encoding, the frames on the wire and the decoding, not console output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#define SORVANE_RECEIVER_NO_MAIN
#include "../examples/receiver.cpp"

namespace {

const char* const kLoggerName = "bench.socket";

void BM_SocketAppender(benchmark::State& state) {
  const sorvane::Logger logger = sorvane::Logger::getInstance(kLoggerName);
  int n = 0;
  for (auto _ : state) {
    SORVANE_INFO(logger, "request " << ++n << " served in " << 42 << " ms");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketAppender)->Threads(1)->Threads(4)->UseRealTime();

sorvane::spi::InternalLoggingEvent sampleEvent() {
  return sorvane::spi::InternalLoggingEvent(
      "app.db.pool", sorvane::INFO_LOG_LEVEL, "worker-3 req-17", "request 1234 served in 42 ms",
      "48213", sorvane::helpers::Time(1700000000, 123000), "src/db/pool.cpp", 314);
}

void BM_ConvertToBuffer(benchmark::State& state) {
  const sorvane::spi::InternalLoggingEvent event = sampleEvent();
  for (auto _ : state) {
    sorvane::helpers::SocketBuffer record = sorvane::helpers::convertToBuffer(event, "web-1");
    benchmark::DoNotOptimize(record.getBuffer());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertToBuffer);

void BM_ReadFromBuffer(benchmark::State& state) {
  const sorvane::helpers::SocketBuffer record =
      sorvane::helpers::convertToBuffer(sampleEvent(), "web-1");
  for (auto _ : state) {
    // A fresh position each time, as for a newly received frame.
    sorvane::helpers::SocketBuffer frame(record.getSize());
    std::memcpy(frame.getBuffer(), record.getBuffer(), record.getSize());
    frame.setSize(record.getSize());
    const sorvane::spi::InternalLoggingEvent event = sorvane::helpers::readFromBuffer(frame);
    benchmark::DoNotOptimize(event.getMessage().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFromBuffer);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The receiving side: its own hierarchy, everything to a NullAppender.
  sorvane::Hierarchy receiving;
  receiving.getRoot().addAppender(sorvane::SharedAppenderPtr(new sorvane::NullAppender));
  receiving.getRoot().setLogLevel(sorvane::TRACE_LOG_LEVEL);
  std::unique_ptr<receiver::LogReceiver> logReceiver(
      new receiver::LogReceiver(receiving, 0, false));
  if (!logReceiver->isListening()) return 1;
  logReceiver->start();

  // The sending side: one socket appender on one logger.
  sorvane::Logger logger = sorvane::Logger::getInstance(kLoggerName);
  logger.setAdditivity(false);
  logger.addAppender(sorvane::SharedAppenderPtr(
      new sorvane::SocketAppender("127.0.0.1", logReceiver->port(), "bench")));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // Closing the appender ends the receiver's session; then the receiver.
  sorvane::Logger::shutdown();
  logReceiver.reset();
  return 0;
}
