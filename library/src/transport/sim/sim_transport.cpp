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
  const int64_t elapsed = steadyNs() - realOriginNs.load(std::memory_order_acquire);
  return elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
}

size_t Bus::service(SimDevice& device, uint64_t now) {
  if (!device.present) return 0;
  const int64_t signedT = static_cast<int64_t>(now) + device.offsetNs;
  const uint64_t t = signedT > 0 ? static_cast<uint64_t>(signedT) : 0;
  size_t completed = 0;
  // Produce only what the FIFO can hold, hand it to the host, and repeat:
  // with transfers pending the device never overruns; without, the rest of
  // the interval's packets are dropped as the device would drop them.
  for (;;) {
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

size_t Bus::serviceAll(uint64_t now) {
  size_t completed = 0;
  for (const auto& device : devices) completed += service(*device, now);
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
  while (!device.inPending.empty() && device.fifoPackets() > 0) {
    PendingIn& t = *device.inPending.front();
    const size_t n = device.nextPacket(scratch);
    const size_t room = static_cast<size_t>(t.length - t.filled);
    const size_t take = std::min(n, room);
    std::memcpy(t.buffer + t.filled, scratch, take);
    t.filled += static_cast<int32_t>(take);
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
    ++readyTransfers;
    queueCompletions.fetch_add(1, std::memory_order_acq_rel);
  }
}

void Bus::collected(int64_t count) {
  readyTransfers -= count;
  ++collections;
  if (catchUpWaiters > 0) changed.notify_all();
}

void Bus::waitForReaders() {
  std::unique_lock<std::mutex> held(lock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  ++catchUpWaiters;
  while (readyTransfers > 0 && std::chrono::steady_clock::now() < deadline) {
    const uint64_t before = collections;
    // A reader that collects nothing for 20 ms is not reading: go on without it.
    if (!changed.wait_for(held, std::chrono::milliseconds(20),
                          [&] { return readyTransfers <= 0 || collections != before; })) {
      break;
    }
  }
  --catchUpWaiters;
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

void Bus::ensurePump(std::unique_lock<std::mutex>&) {
  if (pumpRunning || stopping || virtualMode.load(std::memory_order_acquire)) return;
  const bool any =
      std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d->present && d->streaming(); });
  if (!any) return;
  // Detached: a pump that has ended touches nothing of the bus after its
  // last unlock, and the bus outlives the program's threads.
  pumpRunning = true;
  std::thread([this] { pumpLoop(); }).detach();
}

void Bus::pumpLoop() {
  std::unique_lock<std::mutex> held(lock);
  while (!stopping && !virtualMode.load(std::memory_order_acquire)) {
    const size_t completed = serviceAll(nowNs());
    if (completed > 0) changed.notify_all();
    const bool any = std::any_of(devices.begin(), devices.end(),
                                 [](const auto& d) { return d->present && d->streaming(); });
    if (!any) break;
    pumpWake.wait_for(held, std::chrono::microseconds(250));
  }
  pumpRunning = false;
  pumpEnded.notify_all();
}

size_t Bus::advanceVirtual(uint32_t ms) {
  std::unique_lock<std::mutex> held(lock);
  return advanceVirtualHeld(held, uint64_t{ms} * kMsNs);
}

size_t Bus::advanceVirtualHeld(std::unique_lock<std::mutex>& held, uint64_t ns) {
  size_t completed = 0;
  while (ns > 0) {
    const uint64_t step = std::min(ns, kMsNs);
    ns -= step;
    const uint64_t now = virtualNs.load(std::memory_order_relaxed) + step;
    virtualNs.store(now, std::memory_order_release);
    completed += serviceAll(now);
    changed.notify_all();
    if (ns > 0) {
      // Let the readers and other callers in between the steps.
      held.unlock();
      std::this_thread::yield();
      held.lock();
    }
  }
  return completed;
}

// ---------------------------------------------------------------- World

struct World::Impl {
  Bus bus;

  SimDevice& at(int position) {
    if (position < 0 || position >= static_cast<int>(bus.devices.size())) {
      throw std::out_of_range("no virtual device at this position");
    }
    return *bus.devices[static_cast<size_t>(position)];
  }
  // A control that needs the device model: a replay has none.
  SimDevice& modelled(int position) {
    SimDevice& device = at(position);
    if (device.replay)
      throw std::logic_error("the virtual device at this position replays a capture; it has no model");
    return device;
  }
  SimDevice* find(int position) {
    if (position < 0 || position >= static_cast<int>(bus.devices.size())) return nullptr;
    return bus.devices[static_cast<size_t>(position)].get();
  }
};

World& World::instance() {
  // Never destroyed: at process exit on Windows the pump thread has already
  // been killed, possibly inside the bus lock, and joining it from the DLL's
  // static destructors would hang the exit.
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
      device->present = false;
      bus.failAll(*device);
    }
    bus.devices.clear();
    bus.virtualNs.store(0, std::memory_order_release);
    bus.realOriginNs.store(steadyNs(), std::memory_order_release);
  }
  bus.changed.notify_all();
  for (int i = 0; i < count; ++i) attach(DeviceSpec{});
}

int World::attach(const DeviceSpec& spec) {
  Bus& bus = impl_->bus;
  std::lock_guard<std::mutex> held(bus.lock);
  auto device = std::make_shared<SimDevice>();
  device->spec = spec;
  device->offsetNs = -static_cast<int64_t>(bus.nowNs());
  device->garbageState = 0x9E3779B97F4A7C15ULL * (bus.devices.size() + 1);
  bus.devices.push_back(std::move(device));
  return static_cast<int>(bus.devices.size()) - 1;
}

int World::attachReplay(std::unique_ptr<model::ReplayDevice> replay, const DeviceSpec& spec) {
  if (!replay) throw std::invalid_argument("attachReplay needs a replay device");
  const int position = attach(spec);
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  SimDevice& device = impl_->at(position);
  device.replay = std::move(replay);
  return position;
}

bool World::replays(int position) const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return impl_->at(position).replay != nullptr;
}

int World::deviceCount() const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return static_cast<int>(std::min<size_t>(impl_->bus.devices.size(), transport::kMaxCountedDevices));
}

void World::unplug(int position) {
  Bus& bus = impl_->bus;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    SimDevice* device = impl_->find(position);
    if (device == nullptr) return;
    device->present = false;
    bus.failAll(*device);
    bus.devices.erase(bus.devices.begin() + position);
  }
  bus.changed.notify_all();
}

model::DeviceModel& World::model(int position) {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return impl_->modelled(position).model;
}

model::State World::modelState(int position) {
  Bus& bus = impl_->bus;
  model::State state;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    SimDevice& device = impl_->modelled(position);
    bus.service(device, bus.nowNs());
    state = device.model.state();
  }
  bus.changed.notify_all();
  return state;
}

std::vector<std::vector<uint8_t>> World::receivedPackets(int position) const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return impl_->at(position).received;
}

void World::clearReceived(int position) {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  impl_->at(position).received.clear();
}

void World::failTransfers(int position, Direction direction, int count, transport::Cause cause) {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  SimDevice& device = impl_->at(position);
  (direction == Direction::Out ? device.failOut : device.failIn) = count;
  if (direction == Direction::In) device.failInCause = cause;
}

void World::refuseSubmits(int position, int count, transport::Cause cause) {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  SimDevice& device = impl_->at(position);
  device.refuseSubmits = count;
  device.refuseCause = cause;
}

void World::stallTransfers(int position, Direction direction, bool stalled) {
  Bus& bus = impl_->bus;
  std::lock_guard<std::mutex> held(bus.lock);
  SimDevice& device = impl_->at(position);
  if (direction == Direction::Out) {
    device.stallOut = stalled;
  } else {
    device.stallIn = stalled;
    bus.deliver(device);  // moves what is pending now into the stalled set
  }
}

void World::clearFaults(int position) {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  SimDevice& device = impl_->at(position);
  device.failOut = 0;
  device.failIn = 0;
  device.failInCause = transport::Cause::Other;
  device.refuseSubmits = 0;
  device.refuseCause = transport::Cause::Other;
  device.stallOut = false;
  device.stallIn = false;
}

namespace {
// A replay plays the capture and nothing else: it takes no injected packets.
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
  Bus& bus = impl_->bus;
  bool ok;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    ok = inject(bus, impl_->at(position), packet, static_cast<size_t>(bytes));
  }
  bus.changed.notify_all();
  return ok;
}

bool World::injectPacket(int position, const std::vector<uint8_t>& bytes) {
  Bus& bus = impl_->bus;
  bool ok;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    ok = inject(bus, impl_->at(position), bytes.data(), bytes.size());
  }
  bus.changed.notify_all();
  return ok;
}

bool World::injectGarbage(int position, int count) {
  Bus& bus = impl_->bus;
  bool ok = true;
  {
    std::lock_guard<std::mutex> held(bus.lock);
    SimDevice& device = impl_->at(position);
    for (int i = 0; i < count; ++i) {
      uint8_t packet[model::kPacketBytes];
      for (size_t b = 0; b < sizeof packet; b += 8) {
        const uint64_t r = nextRandom(device.garbageState);
        std::memcpy(packet + b, &r, 8);
      }
      ok = inject(bus, device, packet, sizeof packet) && ok;
    }
  }
  bus.changed.notify_all();
  return ok;
}

bool World::fireExternalTrigger(int position) {
  Bus& bus = impl_->bus;
  std::unique_lock<std::mutex> held(bus.lock);
  SimDevice& device = impl_->at(position);
  if (device.replay) return false;  // the capture's own trigger already happened
  bus.service(device, bus.nowNs());
  const bool armed = device.model.fireExternalTrigger();
  bus.ensurePump(held);
  return armed;
}

uint64_t World::portResets(int position) const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  return impl_->at(position).portResets;
}

int World::pendingInTransfers(int position) const {
  std::lock_guard<std::mutex> held(impl_->bus.lock);
  const SimDevice& device = impl_->at(position);
  return static_cast<int>(device.inPending.size() + device.inStalled.size());
}

void World::useVirtualClock(bool on) {
  Bus& bus = impl_->bus;
  {
    std::unique_lock<std::mutex> held(bus.lock);
    if (bus.virtualMode.load(std::memory_order_acquire) == on) return;
    bus.serviceAll(bus.nowNs());
    bus.virtualMode.store(on, std::memory_order_release);
    // Each model keeps its own time; only the bus time it is measured from moves.
    const uint64_t now = bus.nowNs();
    for (const auto& device : bus.devices) {
      device->offsetNs = static_cast<int64_t>(device->sourceNowNs()) - static_cast<int64_t>(now);
    }
    bus.ensurePump(held);
  }
  bus.pumpWake.notify_all();
  bus.changed.notify_all();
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
