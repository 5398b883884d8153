// Waiters for a sequence to move (Clock::waitForProgress and notify), kept
// per sequence: a fixed table of buckets, each a mutex, a condition variable
// and a waiter count, chosen by the sequence's address. Devices whose
// sequences fall in different buckets never share a lock or wake each
// other; two that share one only wake each other spuriously (each waiter
// tests its own sequence again).
//
// No lost wake-up: the waiter counts itself with a read-modify-write, holding
// the bucket's lock, before its last look at the sequence; notify(), called
// after the bump, reads the count with a read-modify-write. Two RMWs on one
// variable are ordered: either notify() sees the waiter (and then takes the
// lock, so the waiter is asleep or has not yet tested the sequence), or the
// waiter's RMW reads notify()'s and so sees the bump.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tamrak::transport {

class ProgressWaiters {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Waits until `sequence` differs from `seen`, or `deadline` passes. Only a
  // notify() ends the sleep early: a bump made without one is seen when the
  // sleep ends.
  void waitUntil(const std::atomic<uint32_t>& sequence, uint32_t seen, TimePoint deadline) {
    if (sequence.load(std::memory_order_acquire) != seen) return;
    Bucket& b = bucket(&sequence);
    std::unique_lock<std::mutex> held(b.lock);
    b.waiters.fetch_add(1, std::memory_order_acq_rel);
    b.wake.wait_until(held, deadline, [&] { return sequence.load(std::memory_order_acquire) != seen; });
    b.waiters.fetch_sub(1, std::memory_order_relaxed);
  }

  // Wakes the waiters on `sequence` (and any that share its bucket). One
  // atomic operation when nobody there waits.
  void notify(const std::atomic<uint32_t>& sequence) {
    Bucket& b = bucket(&sequence);
    if (b.waiters.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    { std::lock_guard<std::mutex> held(b.lock); }
    b.wake.notify_all();
  }

 private:
  static constexpr unsigned kBucketBits = 6;
  struct alignas(64) Bucket {
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<int> waiters{0};
  };

  // Fibonacci hashing of the whole address: sequences live in records far
  // apart whose low bits may be equal.
  Bucket& bucket(const void* address) {
    const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    return buckets_[(a * 0x9E3779B97F4A7C15ull) >> (64 - kBucketBits)];
  }

  Bucket buckets_[1u << kBucketBits];
};

}  // namespace tamrak::transport
