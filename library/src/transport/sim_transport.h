// The virtual-device backend: the device model behind the transport
// interface, exactly as a real device is reached. Selected by
// TAMRAK_SIMULATE=N (0 to 128 devices of the family, real time), or installed
// by tests through World::instance() and transport::overrideBackend().
//
// The World also offers what tests need to shape the bus and inject faults.
// Its control calls may be made from the test's thread while the library's
// reader runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/transport.h"

namespace tamrak::model {
class DeviceModel;
}

namespace tamrak::sim {

// What a virtual device on the bus looks like.
struct DeviceSpec {
  uint16_t vendorId = transport::kVendorId;
  uint16_t productId = transport::kProductId;
  bool hasCommandEndpoint = true;
  bool hasDataEndpoint = true;
  bool openFails = false;
  uint16_t maxPacketSize = 512;
};

// Which transfers a fault applies to.
enum class Direction { Out, In };

class World final : public transport::Backend {
 public:
  static World& instance();

  // Bus shape. reset() removes every device and fault and gives `count`
  // devices of the family; the clock keeps its mode. Positions follow the
  // order of attachment. Not while the library holds a device open.
  void reset(int count);
  int attach(const DeviceSpec& spec);  // returns the new device's position
  int deviceCount() const;

  // Unplugs the device at `position`: every pending and later transfer of an
  // open handle fails, and the device leaves the count (positions after it
  // move up by one, as on a real bus).
  void unplug(int position);

  // The firmware model of the device at `position`, to inspect its state.
  model::DeviceModel& model(int position);

  // Every OUT transfer the device at `position` received, in order (the raw
  // bytes, malformed ones included), and a way to forget them.
  std::vector<std::vector<uint8_t>> receivedPackets(int position) const;
  void clearReceived(int position);

  // Faults. The next `count` transfers in `direction` fail (count < 0: all
  // until cleared). Stalled transfers never complete on their own; only a
  // cancel (InQueue::abort or the queue's destruction) ends them; a stalled
  // synchronous transfer fails after its time-out.
  void failTransfers(int position, Direction direction, int count);
  void stallTransfers(int position, Direction direction, bool stalled);
  void clearFaults(int position);

  // Clock. In virtual mode time moves only through advanceMs() and the
  // library's own sleeps and waits; in real mode it follows the steady clock.
  void useVirtualClock(bool on);
  bool virtualClock() const;
  void advanceMs(uint32_t ms);

  // transport::Backend
  int countDevices() override;
  std::unique_ptr<transport::Device> open(int position) override;
  transport::Clock& clock() override;

  ~World() override;

 private:
  World();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamrak::sim
