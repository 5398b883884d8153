// A real-time wait for a condition that another thread (the device's
// reader) brings about by itself: true once it holds, false after 10 s.
#pragma once

#include <chrono>
#include <thread>

namespace tamrak::testing {

template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tamrak::testing
