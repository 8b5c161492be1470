// What handing one cache line from one core to another costs on this
// machine: two threads pass a counter back and forth through one atomic,
// each waiting for the other's write, and the time of a round trip halved
// is one transfer. A lock that changes hands between cores pays at least
// this for its own line and again for each line of the data it guards, so
// it bounds what several threads writing into one buffer can reach.
//
//   linetransfer [round trips (default 2000000)]
// Run it on two chosen cores with taskset, for example taskset -c 4,8.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct alignas(64) Line {
  std::atomic<long> value{0};
};

Line line;

}  // namespace

int main(int argc, char** argv) {
  const long trips = argc > 1 ? std::atol(argv[1]) : 2000000;
  std::thread other([trips] {
    for (long i = 0; i < trips; ++i) {
      while (line.value.load(std::memory_order_acquire) != 2 * i + 1) {
      }
      line.value.store(2 * i + 2, std::memory_order_release);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < trips; ++i) {
    line.value.store(2 * i + 1, std::memory_order_release);
    while (line.value.load(std::memory_order_acquire) != 2 * i + 2) {
    }
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  other.join();
  std::printf("one cache-line transfer between the two threads' cores: %.1f ns\n",
              elapsed.count() / static_cast<double>(trips) / 2.0);
  return 0;
}
