// The virtual-device backend (first cut: an empty bus; devices follow).
#include "transport/sim_transport.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tamrak/model/device_model.h"

namespace tamrak::sim {

namespace {
// Real-time clock with no state of its own, so one instance can serve callers on several threads
// without a lock.
class SteadyClock final : public transport::Clock {
 public:
  // Milliseconds of the steady clock cut to 32 bits, so the value wraps after about 49.7 days.
  // Measure intervals by unsigned subtraction, which survives the wrap: from 4294967290 to 5 gives
  // 11.
  uint32_t tickMs() override {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void waitForProgress(const std::atomic<uint32_t>& sequence, uint32_t seen, uint32_t maxMs) override {
    (void)sequence;
    (void)seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(maxMs < 1 ? 1 : 1));
  }
  // Nothing to wake, since waitForProgress sleeps and blocks on no condition variable.
  void notify(const std::atomic<uint32_t>&) override {}
};
}  // namespace

struct World::Impl {
  // Guards virtualClock only; clock() hands out steady without taking it.
  mutable std::mutex lock;
  bool virtualClock = false;
  SteadyClock steady;
};

World& World::instance() {
  // Built on the first call, with initialisation that is thread-safe by the language.
  static World world;
  return world;
}

World::World() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
World::~World() = default;

void World::reset(int) {}
int World::attach(const DeviceSpec&) { return -1; }
int World::deviceCount() const { return 0; }
void World::unplug(int) {}
// A reference cannot express absence, so every position throws.
model::DeviceModel& World::model(int) { throw std::out_of_range("no such virtual device"); }
std::vector<std::vector<uint8_t>> World::receivedPackets(int) const { return {}; }
void World::clearReceived(int) {}
void World::failTransfers(int, Direction, int) {}
void World::stallTransfers(int, Direction, bool) {}
void World::clearFaults(int) {}
void World::useVirtualClock(bool on) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->virtualClock = on;
}
bool World::virtualClock() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->virtualClock;
}
void World::advanceMs(uint32_t) {}
int World::countDevices() { return 0; }
std::unique_ptr<transport::Device> World::open(int) { return nullptr; }
transport::Clock& World::clock() { return impl_->steady; }

}  // namespace tamrak::sim
