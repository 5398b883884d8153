// A thread that takes items from a bounded queue, in order, and hands each
// to a consumer. The writers run beside the reading on one of these: the
// producer either waits for room (a file writer holds the reader back) or
// is refused at once (a tap on the library's reader thread, a live display).
//
// Room is counted in a weight the producer gives (bytes, samples). At most
// `maxWeight` is queued or in the consumer's hands, and at least one queued
// item whatever its weight, so an item larger than the bound still goes.
// Room is taken first and the item handed over after (reserve, commit), so
// a producer can fill its item outside the lock once the room is its own.
//
// The consumer's work may throw: the worker is then failed, says why, takes
// no more room, and passes what is still queued to `dropped` instead.
//
// Batches: a consumer woken for every small item (a raw capture's transfer,
// 1,600 a second at the line rate) costs a thread switch each, more than
// the write itself. With a batch weight the consumer is woken once that
// much is queued, and otherwise looks every `delay`, then takes all that is
// queued; an item waits at most about `delay` for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tamrak::writers {

template <class Item>
class BoundedWorker {
 public:
  struct Handlers {
    std::function<void()> begin;         // first, on the worker thread
    std::function<void(Item&)> consume;  // each item, in order, while not failed
    std::function<void(Item&)> dropped;  // each item left unconsumed by a failure
    std::function<void()> end;           // after the last item, unless failed
  };

  struct Batch {
    size_t weight = 0;  // 0: the consumer is woken for every item
    std::chrono::milliseconds delay{100};
  };

  // Keeps up to `maxSpare` consumed items for spare() to give back.
  BoundedWorker(size_t maxWeight, size_t maxSpare, Handlers handlers, Batch batch = {})
      : maxWeight_(maxWeight), maxSpare_(maxSpare), handlers_(std::move(handlers)), batch_(batch) {
    thread_ = std::thread([this] { run(); });
  }
  ~BoundedWorker() { finish(); }
  BoundedWorker(const BoundedWorker&) = delete;
  BoundedWorker& operator=(const BoundedWorker&) = delete;

  // Takes room for an item of `weight` if there is some, and with it a
  // spare item to fill when `spare` is given (in the same lock). False when
  // the queue is full, the worker has failed, or it is finishing.
  bool tryReserve(size_t weight, Item* spare = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || ending_ || full(weight)) return false;
    queuedWeight_ += weight;
    if (spare != nullptr && !spare_.empty()) {
      *spare = std::move(spare_.back());
      spare_.pop_back();
    }
    return true;
  }

  // Takes room for an item of `weight`, waiting while the queue is full;
  // once `stop` is set, takes it at once whatever the room. False when the
  // worker has failed.
  bool reserve(size_t weight, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits in slices so that a stop request is seen without a
    // notification (it is set from a signal handler).
    while (!failed_ && full(weight) && !stop.load()) changed_.wait_for(lock, std::chrono::milliseconds(50));
    if (failed_) return false;
    queuedWeight_ += weight;
    return true;
  }

  // Queues an item for room taken with reserve or tryReserve.
  void commit(Item&& item, size_t weight) {
    bool wake = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Entry{std::move(item), weight});
      committedWeight_ += weight;
      wake = batchReady();
    }
    if (wake) changed_.notify_all();
  }

  // An item consumed earlier, to be filled again (a default one if none).
  Item spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return Item{};
    Item item = std::move(spare_.back());
    spare_.pop_back();
    return item;
  }

  // Consumes what is queued (and what has room taken but is not yet
  // committed), runs `end`, joins. False when the worker failed.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
  }

  bool failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }
  std::string error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  struct Entry {
    Item item;
    size_t weight;
  };

  bool full(size_t weight) const { return !queue_.empty() && queuedWeight_ + weight > maxWeight_; }
  // Holding mutex_: the consumer has something to do now (a batch, the end).
  bool ready() const { return !queue_.empty() || (ending_ && queuedWeight_ == 0); }
  bool batchReady() const { return ready() && (committedWeight_ >= batch_.weight || ending_); }

  void fail(const char* message) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_) return;
      failed_ = true;
      error_ = message;
    }
    changed_.notify_all();  // a producer waiting for room is refused now
  }

  // Runs `step`, turning what it throws into the worker's failure.
  template <class Step>
  void guarded(Step&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }

  void run() {
    if (handlers_.begin) guarded(handlers_.begin);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (batch_.weight == 0) {
        changed_.wait(lock, [this] { return ready(); });
      } else {
        changed_.wait_for(lock, batch_.delay, [this] { return batchReady(); });
        if (!ready()) continue;
      }
      if (queue_.empty()) break;
      // All that is queued now, without waiting again between items.
      while (!queue_.empty()) {
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        committedWeight_ -= entry.weight;
        const bool failed = failed_;
        lock.unlock();
        if (!failed) {
          guarded([&] { handlers_.consume(entry.item); });
        } else if (handlers_.dropped) {
          handlers_.dropped(entry.item);
        }
        lock.lock();
        queuedWeight_ -= entry.weight;
        if (spare_.size() < maxSpare_) spare_.push_back(std::move(entry.item));
        changed_.notify_all();
      }
    }
    const bool failed = failed_;
    lock.unlock();
    if (!failed && handlers_.end) guarded(handlers_.end);
    changed_.notify_all();
  }

  const size_t maxWeight_;
  const size_t maxSpare_;
  Handlers handlers_;
  const Batch batch_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  std::vector<Item> spare_;
  size_t queuedWeight_ = 0;     // room taken: queued, in the consumer's hands, or not yet committed
  size_t committedWeight_ = 0;  // of the items in queue_
  bool ending_ = false;
  bool failed_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace tamrak::writers
