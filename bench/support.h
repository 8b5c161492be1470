// What bench/compare and bench/rates share: the messages every case logs,
// the scale of a run, the median of rounds, and a start gate for threads.
// Header only, for the benchmark programs.
#ifndef SORVANE_BENCH_SUPPORT_H
#define SORVANE_BENCH_SUPPORT_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// 64 messages of some 50 bytes, alike but not the same.
inline std::vector<std::string> makeMessages() {
  std::vector<std::string> messages;
  for (int i = 0; i < 64; ++i) {
    messages.push_back("request " + std::to_string(1000 + i) + " served in " +
                       std::to_string(i % 17) + " ms for client 10.0.0." + std::to_string(i));
  }
  return messages;
}

// n events at the given scale of a run, never fewer than 1000.
inline long scaled(long n, double scale) {
  return std::max(1000L, static_cast<long>(static_cast<double>(n) * scale));
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs body(thread) on `threads` threads, held at a gate until every one
// has started, and returns the time the gate opened once all have finished.
template <class Body>
std::chrono::steady_clock::time_point runTogether(int threads, Body body) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      ++ready;
      while (!go) std::this_thread::yield();
      body(t);
    });
  }
  while (ready < threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& w : workers) w.join();
  return start;
}

}  // namespace bench

#endif  // SORVANE_BENCH_SUPPORT_H
