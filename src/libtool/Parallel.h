#pragma once
// Independent pieces of work spread over the machine's threads.
#include <cstddef>
#include <functional>

namespace tagsmith::libtool {

// Calls work(k) once for each k below count, on up to 16 threads at once, and returns when
// all are done. Work must not throw.
void ForEachInParallel(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace tagsmith::libtool
