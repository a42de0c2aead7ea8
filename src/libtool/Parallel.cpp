/*
 * Spreads indexed work over short-lived threads that draw from one shared counter.
 */
#include "libtool/Parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tagsmith::libtool {
namespace {

constexpr unsigned MaxThreads = 16;

}  // namespace

void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  const auto run = [&] {
    for (std::size_t k = next++; k < count; k = next++) work(k);
  };
  const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), MaxThreads, count});
  // Declared after the counter and `run`, so the threads are joined before either is destroyed,
  // even when `run` below returns first.
  std::vector<std::jthread> workers;
  try {
    // Counts from 1 because the calling thread works too.
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads only make it slower.
  }
  run();
}

}  // namespace tagsmith::libtool
