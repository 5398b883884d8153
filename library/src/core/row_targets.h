// The row counts that waiting GetAiChans calls need, so that the decoder
// wakes them only when one of them can be met instead of after every
// transfer (a 0.1 s read at 1,000,000 rows/s spans about 100 transfers).
//
// Each waiter registers the unread count it needs for the length of its
// wait; `wanted` holds the smallest registered count (kNone when nobody
// waits). Several waiters take turns at the ring (readLock), so the smallest
// is the one that can be met first; a wake for it wakes them all, and each
// tests its own count again.
//
// No lost wake-up. Every write of `wanted` is a read-modify-write (register
// and unregister exchange it under `lock`; the decoder reads it with
// fetch_add(0)), so all of them lie in one modification order:
//   waiter:  register (RMW on wanted), then load the unread count;
//   decoder: store the rows (ring commit), bump the sequence, then metBy()
//            (RMW on wanted), then notify if the count is met.
// If the decoder's RMW comes after the waiter's in that order, it reads the
// waiter's count or a smaller one (values after it are minima of sets that
// hold it until the waiter unregisters) and so notifies when the rows are
// there. If it comes before, the waiter's acquire RMW reads from its release
// sequence, so the rows stored before it are visible to the waiter's load of
// the count, which then finds them. The sleep itself is on the decode
// sequence through the clock (transport/progress_waiters.h), read before the
// count is tested.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tamrak::core {

class RowTargets {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // One waiter's registration, for the length of its wait (on its stack).
  class Entry {
   public:
    Entry(RowTargets& targets, uint32_t rows) : targets_(targets), rows_(rows) { targets_.add(*this); }
    ~Entry() { targets_.remove(*this); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    friend class RowTargets;
    RowTargets& targets_;
    const uint32_t rows_;
    Entry* next_ = nullptr;
  };

  // Decoder side, after the rows are counted in the ring: whether a waiter
  // needs no more than `unread` rows.
  bool metBy(uint32_t unread) { return unread >= wanted_.fetch_add(0, std::memory_order_acq_rel); }

  // The smallest count waited for, kNone if none (for tests and tools).
  uint32_t wanted() const { return wanted_.load(std::memory_order_acquire); }

 private:
  void add(Entry& entry) {
    std::lock_guard<std::mutex> held(lock_);
    entry.next_ = head_;
    head_ = &entry;
    publish();
  }

  void remove(Entry& entry) {
    std::lock_guard<std::mutex> held(lock_);
    for (Entry** link = &head_; *link != nullptr; link = &(*link)->next_) {
      if (*link == &entry) {
        *link = entry.next_;
        break;
      }
    }
    publish();
  }

  // Holding lock_. An exchange, not a store: see the file comment.
  void publish() {
    uint32_t smallest = kNone;
    for (const Entry* e = head_; e != nullptr; e = e->next_)
      smallest = e->rows_ < smallest ? e->rows_ : smallest;
    wanted_.exchange(smallest, std::memory_order_acq_rel);
  }

  std::atomic<uint32_t> wanted_{kNone};
  std::mutex lock_;
  Entry* head_ = nullptr;  // guarded by lock_
};

}  // namespace tamrak::core
