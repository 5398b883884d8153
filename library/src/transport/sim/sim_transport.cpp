// The virtual-device backend: the bus of device models, its fault controls
// and the movement of data from each model's FIFO into pending IN transfers.
#include "transport/sim/sim_transport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tamrak/model/device_model.h"
#include "transport/sim/sim_world.h"

namespace tamrak::sim {

namespace {
constexpr uint64_t kMsNs = 1'000'000;
// How far the real-time device may trail the present and catch up without
// loss: a scheduling delay of this process, not a stop.
constexpr uint64_t kMaxLagNs = 250 * kMsNs;

void erase(std::deque<PendingIn*>& list, PendingIn* t) {
  if (!list.empty() && list.front() == t) {
    list.pop_front();
    return;
  }
  auto it = std::find(list.begin(), list.end(), t);
  if (it != list.end()) list.erase(it);
}

void erase(std::vector<PendingIn*>& list, PendingIn* t) {
  auto it = std::find(list.begin(), list.end(), t);
  if (it != list.end()) list.erase(it);
}

uint64_t nextRandom(uint64_t& state) {
  // xorshift64*: repeatable garbage, not cryptography.
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}
}  // namespace

// ---------------------------------------------------------------- Bus

uint64_t Bus::nowNs() const {
  if (virtualMode.load(std::memory_order_acquire)) return virtualNs.load(std::memory_order_acquire);
  return realNowNs();
}

uint64_t Bus::realNowNs() const {
  const int64_t elapsed = steadyNs() - realOriginNs.load(std::memory_order_acquire);
  return elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
}

size_t Bus::service(SimDevice& device, uint64_t now, int rounds) {
  if (!device.present) return 0;
  const uint64_t t = device.sourceTime(now);
  size_t completed = 0;
  if (!device.replay && !virtualMode.load(std::memory_order_acquire) &&
      t > device.model.nowNs() + kMaxLagNs) {
    // The device samples on its own clock: this process was stopped, or is
    // too slow for the rate. As on hardware, the transfers that were waiting
    // and the FIFO take the oldest rows; the rest is dropped and the device
    // goes on from the present, instead of catching up row by row while the
    // reader hands it more room.
    uint64_t room = model::kFifoPackets - device.model.fifoPackets();
    for (const PendingIn* p : device.inPending)
      room += static_cast<uint64_t>(p->length - p->filled) / model::kPacketBytes;
    const uint64_t held = device.model.rowsTimeNs(room * model::kRowsPerPacket);  // "never" when idle
    if (held < t - device.model.nowNs()) {
      completed += fill(device, device.model.nowNs() + held, 0);
      device.model.fallBehind(t);
    }
  }
  return completed + fill(device, t, rounds);
}

size_t Bus::fill(SimDevice& device, uint64_t t, int rounds) {
  size_t completed = 0;
  // Produce only what the FIFO can hold, hand it to the host, and repeat:
  // with transfers pending the device overruns only beyond the line rate;
  // without, the rest of the interval's packets are dropped as the device
  // would drop them. Each round samples at most a FIFO's worth of rows.
  for (int round = 0; rounds <= 0 || round < rounds; ++round) {
    device.produce(t, model::Overflow::Stop);
    const size_t before = device.fifoPackets();
    completed += deliver(device);
    if (device.caughtUp()) break;
    if (device.fifoPackets() == before) {
      device.produce(t, model::Overflow::Drop);
      completed += deliver(device);
      break;
    }
  }
  return completed;
}

size_t Bus::deliver(SimDevice& device) {
  if (device.stallIn) {
    for (PendingIn* t : device.inPending) {
      t->stalled = true;
      device.inStalled.push_back(t);
    }
    device.inPending.clear();
    return 0;
  }
  size_t completed = 0;
  uint8_t scratch[model::kPacketBytes];
  while (!device.inPending.empty() && device.sendablePackets() > 0) {
    PendingIn& t = *device.inPending.front();
    const size_t room = static_cast<size_t>(t.length - t.filled);
    size_t n;
    if (room >= model::kPacketBytes) {
      n = device.nextPacket(t.buffer + t.filled);  // straight into the transfer
      t.filled += static_cast<int32_t>(n);
    } else {
      n = device.nextPacket(scratch);
      const size_t take = std::min(n, room);
      std::memcpy(t.buffer + t.filled, scratch, take);
      t.filled += static_cast<int32_t>(take);
    }
    if (n > room) {
      complete(device, t, false);  // babble: the packet did not fit
      ++completed;
    } else if (n < model::kPacketBytes || t.filled == t.length) {
      complete(device, t, true);  // full, or ended by a short packet
      ++completed;
    }
  }
  return completed;
}

void Bus::complete(SimDevice& device, PendingIn& transfer, bool ok) {
  erase(device.inPending, &transfer);
  transfer.done = true;
  transfer.ok = ok;
  transfer.cause = ok ? transport::Cause::None : transport::Cause::Other;
  if (ok && transfer.queued) {
    readyTransfers.fetch_add(1, std::memory_order_seq_cst);
    queueCompletions.fetch_add(1, std::memory_order_acq_rel);
  }
}

void Bus::collected(int64_t count) {
  readyTransfers.fetch_sub(count, std::memory_order_seq_cst);
  collections.fetch_add(1, std::memory_order_seq_cst);
  // seq_cst on both sides: a waiter that registers after this load sees the
  // counts above when it checks, so no wake-up is lost.
  if (catchUpWaiters.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> held(lock);
    changed.notify_all();
  }
}

void Bus::waitForReaders() {
  catchUpWaiters.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock<std::mutex> held(lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (readyTransfers.load(std::memory_order_seq_cst) > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      const uint64_t before = collections.load(std::memory_order_seq_cst);
      // A reader that collects nothing for 20 ms is not reading: go on without it.
      if (!changed.wait_for(held, std::chrono::milliseconds(20), [&] {
            return readyTransfers.load(std::memory_order_seq_cst) <= 0 ||
                   collections.load(std::memory_order_seq_cst) != before;
          })) {
        break;
      }
    }
  }
  catchUpWaiters.fetch_sub(1, std::memory_order_seq_cst);
}

void Bus::cancel(SimDevice& device, PendingIn& transfer) {
  erase(device.inPending, &transfer);
  erase(device.inStalled, &transfer);
  transfer.done = true;
  transfer.ok = false;
  transfer.cause = transport::Cause::Other;
}

void Bus::failAll(SimDevice& device) {
  for (PendingIn* t : device.inPending) {
    t->done = true;
    t->ok = false;
    t->cause = transport::Cause::Gone;
  }
  for (PendingIn* t : device.inStalled) {
    t->done = true;
    t->ok = false;
    t->cause = transport::Cause::Gone;
  }
  device.inPending.clear();
  device.inStalled.clear();
}

void Bus::ensureProducer(SimDevice& device) {
  if (device.producerRunning || !device.present || stopping.load(std::memory_order_acquire) ||
      virtualMode.load(std::memory_order_acquire) || !device.streaming()) {
    return;
  }
  device.producerRunning = true;
  pumpRunning.fetch_add(1, std::memory_order_acq_rel);
  // Detached: the thread keeps its device alive, and the bus outlives the
  // program's threads (World is never destroyed; ~Bus waits for pumpRunning).
  std::thread([this, keep = device.shared_from_this()] {
    producerLoop(*keep);
    std::lock_guard<std::mutex> held(lock);
    pumpRunning.fetch_sub(1, std::memory_order_acq_rel);
    pumpEnded.notify_all();
  }).detach();
}

void Bus::producerLoop(SimDevice& device) {
  // One round per millisecond: at 1,560,000 rows/s about 104 packets, a
  // fifth of the FIFO, and transfers that are pending never let it overrun
  // (service() drains it into them as it produces). Shorter rounds cost
  // wake-ups: 250 us took 86-100 ms of CPU per second for one device at
  // 1,000,000 rows/s against 57-63 ms at 1 ms.
  constexpr auto kRound = std::chrono::microseconds(1000);
  std::unique_lock<std::mutex> held(device.lock);
  while (!stopping.load(std::memory_order_acquire) && !virtualMode.load(std::memory_order_acquire) &&
         device.present) {
    // Real time read under the device's lock: a mode switch takes every
    // device's lock, so it cannot change the meaning of `offsetNs` here.
    // A round at a time, so that a catch-up never keeps the lock from a
    // reader's submit or an abort for longer than one FIFO's worth of rows.
    const size_t completed = service(device, realNowNs(), 1);
    if (completed > 0) device.changed.notify_all();
    if (!device.caughtUp()) {
      held.unlock();
      std::this_thread::yield();
      held.lock();
      continue;
    }
    if (!device.streaming()) break;
    // Wake when the first queued transfer fills, if that is sooner: it then
    // completes when its last packet is due, as on a real bus, and not up
    // to a round later.
    const uint64_t untilNs = device.untilFilledNs(realNowNs(), std::chrono::nanoseconds(kRound).count());
    device.producerWake.wait_for(held, std::chrono::nanoseconds(untilNs));
  }
  device.producerRunning = false;
}

uint64_t SimDevice::untilFilledNs(uint64_t now, uint64_t limitNs) const {
  // About one packet on the wire at the line rate: never sooner.
  constexpr uint64_t kLeastNs = 10'000;
  if (!present || replay || inPending.empty() || !model.streaming()) return limitNs;
  const PendingIn& front = *inPending.front();
  const uint64_t packets =
      (static_cast<uint64_t>(front.length - front.filled) + model::kPacketBytes - 1) / model::kPacketBytes;
  const uint64_t have = model.fifoPackets();
  if (have >= packets) return std::min(limitNs, kLeastNs);
  const uint64_t needNs = model.rowsTimeNs((packets - have) * model::kRowsPerPacket);
  if (needNs >= limitNs) return limitNs;  // also "never": not sampling
  const auto at = static_cast<int64_t>(model.nowNs() + needNs) - offsetNs;
  const uint64_t delta = at > static_cast<int64_t>(now) ? static_cast<uint64_t>(at) - now : 0;
  return std::min(limitNs, std::max(delta, kLeastNs));
}

uint64_t Bus::untilCompletionNs(uint64_t limitNs) const {
  uint64_t until = limitNs;
  std::lock_guard<std::mutex> held(lock);
  const uint64_t now = virtualNs.load(std::memory_order_acquire);
  for (const auto& device : devices) {
    std::lock_guard<std::mutex> deviceHeld(device->lock);
    until = device->untilFilledNs(now, until);
  }
  return until;
}

size_t Bus::advanceVirtual(uint32_t ms) { return advanceVirtualNs(uint64_t{ms} * kMsNs); }

size_t Bus::advanceVirtualNs(uint64_t ns) {
  size_t completed = 0;
  std::unique_lock<std::mutex> held(lock);
  while (ns > 0) {
    const uint64_t step = std::min(ns, kMsNs);
    ns -= step;
    const uint64_t now = virtualNs.load(std::memory_order_relaxed) + step;
    virtualNs.store(now, std::memory_order_release);
    for (const auto& device : devices) {
      {
        std::lock_guard<std::mutex> deviceHeld(device->lock);
        completed += service(*device, now);
      }
      // Also without a completion: a waiter's virtual deadline may have come.
      device->changed.notify_all();
    }
    if (ns > 0) {
      // Let the readers and other callers in between the steps.
      held.unlock();
      std::this_thread::yield();
      held.lock();
    }
  }
  return completed;
}

size_t Bus::advanceVirtualHeld(std::unique_lock<std::mutex>& held, uint64_t ns) {
  held.unlock();
  const size_t completed = advanceVirtualNs(ns);
  held.lock();
  return completed;
}

// ---------------------------------------------------------------- World

struct World::Impl {
  Bus bus;

  // The device at `position`, kept alive for the caller; its lock is the
  // caller's to take.
  std::shared_ptr<SimDevice> at(int position) const {
    std::lock_guard<std::mutex> held(bus.lock);
    if (position < 0 || position >= static_cast<int>(bus.devices.size())) {
      throw std::out_of_range("no virtual device at this position");
    }
    return bus.devices[static_cast<size_t>(position)];
  }
  // A control that needs the device model: a replay has none.
  std::shared_ptr<SimDevice> modelled(int position) const {
    std::shared_ptr<SimDevice> device = at(position);
    if (device->replay)
      throw std::logic_error("the virtual device at this position replays a capture; it has no model");
    return device;
  }
  // Puts a device on the bus, complete: nothing of it changes after this
  // but what its lock guards.
  int attach(std::shared_ptr<SimDevice> device) {
    std::lock_guard<std::mutex> held(bus.lock);
    device->offsetNs = -static_cast<int64_t>(bus.nowNs());
    device->garbageState = 0x9E3779B97F4A7C15ULL * (bus.devices.size() + 1);
    bus.devices.push_back(std::move(device));
    return static_cast<int>(bus.devices.size()) - 1;
  }
};

World& World::instance() {
  // Never destroyed: at process exit on Windows the producer threads have
  // already been killed, possibly inside a lock, and joining them from the
  // DLL's static destructors would hang the exit.
  static World* world = new World;
  return *world;
}

World::World() : impl_(std::make_unique<Impl>()) {}
World::~World() = default;

void World::reset(int count) {
  Bus& bus = impl_->bus;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    for (const auto& device : bus.devices) {
      {
        std::lock_guard<std::mutex> deviceHeld(device->lock);
        device->present = false;
        bus.failAll(*device);
      }
      device->changed.notify_all();
      device->producerWake.notify_all();
    }
    bus.devices.clear();
    bus.virtualNs.store(0, std::memory_order_release);
    bus.realOriginNs.store(steadyNs(), std::memory_order_release);
  }
  for (int i = 0; i < count; ++i) attach(DeviceSpec{});
}

int World::attach(const DeviceSpec& spec) {
  auto device = std::make_shared<SimDevice>();
  device->spec = spec;
  return impl_->attach(std::move(device));
}

int World::attachReplay(std::unique_ptr<model::ReplayDevice> replay, const DeviceSpec& spec) {
  if (!replay) throw std::invalid_argument("attachReplay needs a replay device");
  auto device = std::make_shared<SimDevice>();
  device->spec = spec;
  device->replay = std::move(replay);
  return impl_->attach(std::move(device));
}

bool World::replays(int position) const { return impl_->at(position)->replay != nullptr; }

int World::deviceCount() const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return static_cast<int>(std::min<size_t>(impl_->bus.devices.size(), transport::kMaxCountedDevices));
}

void World::unplug(int position) {
  Bus& bus = impl_->bus;
  std::lock_guard<std::mutex> held(bus.lock);
  if (position < 0 || position >= static_cast<int>(bus.devices.size())) return;
  const std::shared_ptr<SimDevice> device = bus.devices[static_cast<size_t>(position)];
  {
    std::lock_guard<std::mutex> deviceHeld(device->lock);
    device->present = false;
    bus.failAll(*device);
  }
  device->changed.notify_all();
  device->producerWake.notify_all();
  bus.devices.erase(bus.devices.begin() + position);
}

model::DeviceModel& World::model(int position) { return impl_->modelled(position)->model; }

model::State World::modelState(int position) {
  Bus& bus = impl_->bus;
  const std::shared_ptr<SimDevice> device = impl_->modelled(position);
  model::State state;
  {
    std::lock_guard<std::mutex> held(device->lock);
    bus.service(*device, bus.nowNs());
    state = device->model.state();
  }
  device->changed.notify_all();
  return state;
}

std::vector<std::vector<uint8_t>> World::receivedPackets(int position) const {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  return device->received;
}

void World::clearReceived(int position) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  device->received.clear();
}

void World::failTransfers(int position, Direction direction, int count, transport::Cause cause) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  (direction == Direction::Out ? device->failOut : device->failIn) = count;
  if (direction == Direction::In) device->failInCause = cause;
}

void World::refuseSubmits(int position, int count, transport::Cause cause) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  device->refuseSubmits = count;
  device->refuseCause = cause;
}

void World::stallTransfers(int position, Direction direction, bool stalled) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  if (direction == Direction::Out) {
    device->stallOut = stalled;
  } else {
    device->stallIn = stalled;
    impl_->bus.deliver(*device);  // moves what is pending now into the stalled set
  }
}

void World::clearFaults(int position) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  {
    std::lock_guard<std::mutex> held(device->lock);
    device->failOut = 0;
    device->failIn = 0;
    device->failInCause = transport::Cause::Other;
    device->refuseSubmits = 0;
    device->refuseCause = transport::Cause::Other;
    device->stallOut = false;
    device->stallIn = false;
  }
  // Transfers queued from now on are delivered again: let the producer see them.
  device->producerWake.notify_all();
}

namespace {
// Called holding the device's lock. A replay plays the capture and nothing
// else: it takes no injected packets.
bool inject(Bus& bus, SimDevice& device, const uint8_t* bytes, size_t length) {
  if (device.replay) return false;
  bus.service(device, bus.nowNs());
  const bool ok = device.model.pushPacket(bytes, length);
  bus.deliver(device);
  return ok;
}
}  // namespace

bool World::injectShortPacket(int position, int bytes) {
  if (bytes < 1 || bytes >= static_cast<int>(model::kPacketBytes)) return false;
  uint8_t packet[model::kPacketBytes] = {};
  packet[model::header::kSampleFlag] = 1;
  for (int c = 0; c < model::kAnalogInputs; ++c) {
    packet[model::kRowBytes + 2 * static_cast<size_t>(c) + 1] = static_cast<uint8_t>(c);
  }
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  bool ok;
  {
    std::lock_guard<std::mutex> held(device->lock);
    ok = inject(impl_->bus, *device, packet, static_cast<size_t>(bytes));
  }
  device->changed.notify_all();
  return ok;
}

bool World::injectPacket(int position, const std::vector<uint8_t>& bytes) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  bool ok;
  {
    std::lock_guard<std::mutex> held(device->lock);
    ok = inject(impl_->bus, *device, bytes.data(), bytes.size());
  }
  device->changed.notify_all();
  return ok;
}

bool World::injectGarbage(int position, int count) {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  bool ok = true;
  {
    std::lock_guard<std::mutex> held(device->lock);
    for (int i = 0; i < count; ++i) {
      uint8_t packet[model::kPacketBytes];
      for (size_t b = 0; b < sizeof packet; b += 8) {
        const uint64_t r = nextRandom(device->garbageState);
        std::memcpy(packet + b, &r, 8);
      }
      ok = inject(impl_->bus, *device, packet, sizeof packet) && ok;
    }
  }
  device->changed.notify_all();
  return ok;
}

bool World::fireExternalTrigger(int position) {
  Bus& bus = impl_->bus;
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  if (device->replay) return false;  // the capture's own trigger already happened
  std::lock_guard<std::mutex> held(device->lock);
  bus.service(*device, bus.nowNs());
  const bool armed = device->model.fireExternalTrigger();
  bus.ensureProducer(*device);
  return armed;
}

uint64_t World::portResets(int position) const {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  return device->portResets;
}

int World::pendingInTransfers(int position) const {
  const std::shared_ptr<SimDevice> device = impl_->at(position);
  std::lock_guard<std::mutex> held(device->lock);
  return static_cast<int>(device->inPending.size() + device->inStalled.size());
}

void World::useVirtualClock(bool on) {
  Bus& bus = impl_->bus;
  std::lock_guard<std::mutex> held(bus.lock);
  if (bus.virtualMode.load(std::memory_order_acquire) == on) return;
  {
    // Every device at once, so that no producer runs across the switch.
    std::vector<std::unique_lock<std::mutex>> devicesHeld;
    devicesHeld.reserve(bus.devices.size());
    for (const auto& device : bus.devices) devicesHeld.emplace_back(device->lock);
    const uint64_t before = bus.nowNs();
    for (const auto& device : bus.devices) bus.service(*device, before);
    bus.virtualMode.store(on, std::memory_order_release);
    // Each model keeps its own time; only the bus time it is measured from moves.
    const uint64_t now = bus.nowNs();
    for (const auto& device : bus.devices) {
      device->offsetNs = static_cast<int64_t>(device->sourceNowNs()) - static_cast<int64_t>(now);
      bus.ensureProducer(*device);
    }
  }
  for (const auto& device : bus.devices) {
    device->changed.notify_all();
    device->producerWake.notify_all();
  }
}

bool World::virtualClock() const { return impl_->bus.virtualMode.load(std::memory_order_acquire); }

void World::advanceMs(uint32_t ms) {
  if (!virtualClock()) return;
  impl_->bus.advanceVirtual(ms);
}

uint64_t World::nowNs() const { return impl_->bus.nowNs(); }

int World::countDevices() { return deviceCount(); }

std::unique_ptr<transport::Device> World::open(int position) {
  Bus& bus = impl_->bus;
  std::lock_guard<std::mutex> held(bus.lock);
  if (position < 0 || position >= static_cast<int>(bus.devices.size())) return nullptr;
  const auto& device = bus.devices[static_cast<size_t>(position)];
  if (device->spec.openFails) return nullptr;
  return makeSimHandle(bus, device);
}

transport::Clock& World::clock() { return *impl_->bus.clock; }

}  // namespace tamrak::sim
