// The libusb backend against a real device of the family (hardware, or the
// device model as a USB gadget on dummy_hcd in the QEMU guest). Every test
// skips when no device is present, so the binary is harmless elsewhere.
//
// TAMRAK_PROBE_GADGET_PID names a process whose SIGTERM unplugs device 0
// (the gadget); inside the tamrak-usb-vm guest it is read from
// TAMRAK_USB_VM_RUN/gadget0.pid (gadget 0 sits on the first bus, so it is
// device 0). The unplug test runs only then, last.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/packets.h"
#include "tamrak.h"
#include "transport/libusb/libusb_transport.h"

namespace tamrak::transport {
namespace {

using Steady = std::chrono::steady_clock;
constexpr int kSlots = 256;

// The process that unplugs device 0 when terminated, or 0.
int gadgetPid(int devicesPresent) {
  if (const char* pid = std::getenv("TAMRAK_PROBE_GADGET_PID")) return std::atoi(pid);
  const char* run = std::getenv("TAMRAK_USB_VM_RUN");
  if (run == nullptr || devicesPresent < 1) return 0;
  std::ifstream file(std::string(run) + "/gadget0.pid");
  int pid = 0;
  file >> pid;
  return pid;
}

class LibusbProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = makeLibusbBackend();
    if (backend_->countDevices() < 1) GTEST_SKIP() << "no device of the family attached";
    device_ = backend_->open(0);
    ASSERT_NE(device_, nullptr) << "device 0 does not open (permissions? another program?)";
  }
  void TearDown() override {
    if (device_) send(packets::transDioIn(0));
  }

  bool send(const packets::Packet& p) {
    packets::Packet copy = p;
    return device_->transfer(kCommandEndpoint, copy.bytes, copy.length) == copy.length;
  }

  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Device> device_;
};

TEST_F(LibusbProbe, IdentityAndEndpoints) {
  EXPECT_EQ(device_->vendorId(), kVendorId);
  EXPECT_EQ(device_->productId(), kProductId);
  const auto out = device_->endpoint(kCommandEndpoint);
  const auto in = device_->endpoint(kDataEndpoint);
  ASSERT_TRUE(out.has_value());
  ASSERT_TRUE(in.has_value());
  EXPECT_EQ(in->maxPacketSize, 512);  // high speed
  EXPECT_FALSE(device_->endpoint(0x81).has_value());
}

TEST_F(LibusbProbe, ASecondOpenOfAClaimedDeviceFails) { EXPECT_EQ(backend_->open(0), nullptr); }

// The ids come from the bus scan, so the device this fixture holds answers,
// and asking takes it from nobody: it still refuses a second open.
TEST_F(LibusbProbe, IdsOfAHeldDeviceComeFromTheScan) {
  const std::optional<DeviceIds> ids = backend_->deviceIds(0);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->vendorId, kVendorId);
  EXPECT_EQ(ids->productId, kProductId);
  EXPECT_FALSE(backend_->deviceIds(backend_->countDevices()).has_value());
  EXPECT_EQ(backend_->open(0), nullptr);
  EXPECT_TRUE(send(packets::transDioIn(0)));  // still this fixture's, and working
}

// The same through the exports: GetDeviceIds for the device OpenDevice
// holds (the fixture lets it go first).
TEST_F(LibusbProbe, GetDeviceIdsAnswersForADeviceAnIndexHolds) {
  device_.reset();
  ASSERT_EQ(OpenDevice(0), TAMRAK_OK);
  uint16_t vendor = 0, product = 0;
  EXPECT_EQ(GetDeviceIds(0, &vendor, &product), TAMRAK_OK);
  EXPECT_EQ(vendor, kVendorId);
  EXPECT_EQ(product, kProductId);
  // The index still holds it: a command goes through.
  EXPECT_EQ(SetDioOut(0, 0, 0), TAMRAK_OK);
  CloseDevice(0);
}

TEST_F(LibusbProbe, SynchronousCommandAndRead) {
  ASSERT_TRUE(send(packets::transDioIn(1)));
  std::vector<uint8_t> buffer(2048);
  const int32_t got = device_->transfer(kDataEndpoint, buffer.data(), 2048);
  EXPECT_GT(got, 0);
  EXPECT_EQ(got % 512, 0);
}

uint32_t packetNumber(const std::vector<uint8_t>& packet) {
  const uint8_t* p = packet.data() + model::header::kPacketNumber;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Every slot submitted, with all of them or only a few with the kernel at
// once (the rest handed over from the completion path): the packets arrive
// in the order of submission, none lost or repeated, while commands go out.
TEST_F(LibusbProbe, QueueStreamsInOrderWhileCommandsGoOut) {
  for (const int depth : {kSlots, 4}) {
    SCOPED_TRACE(depth);
    ASSERT_TRUE(send(packets::transDioIn(1)));  // one header-only packet per ms
    std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 512);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(device_->openInQueue(kDataEndpoint, 512), nullptr);  // one queue per device
    queue->limitInFlight(depth);
    std::vector<std::vector<uint8_t>> buffers(kSlots, std::vector<uint8_t>(512));
    for (int s = 0; s < kSlots; ++s) ASSERT_TRUE(queue->submit(s, buffers[s].data(), 512)) << s;
    EXPECT_FALSE(queue->submit(0, buffers[0].data(), 512));  // not idle

    // The reader on its own thread, commands on this one at the same time.
    std::atomic<int> completed{0}, failed{0}, timeouts{0}, outOfOrder{0};
    std::thread reader([&] {
      uint32_t last = 0;
      for (int i = 0; i < 600; ++i) {
        const int s = i % kSlots;
        if (!queue->wait(s, 5000)) {
          ++timeouts;
          return;
        }
        const Completion c = queue->finish(s);
        if (c.ok && c.bytes == 512) {
          ++completed;
          const uint32_t number = packetNumber(buffers[s]);
          if (i > 0 && number != last + 1) ++outOfOrder;
          last = number;
        } else {
          ++failed;
        }
        if (!queue->submit(s, buffers[s].data(), 512)) ++failed;
      }
    });
    int commandsOk = 0;
    for (int i = 0; i < 50; ++i) commandsOk += send(packets::dioOut(0xFF, static_cast<uint8_t>(i))) ? 1 : 0;
    reader.join();
    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(completed.load(), 600);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(commandsOk, 50);

    // Abort from another thread: every pending transfer completes soon,
    // those still waiting for the kernel too.
    std::thread aborter([&] { queue->abort(); });
    aborter.join();
    const auto start = Steady::now();
    for (int s = 0; s < kSlots; ++s) {
      ASSERT_TRUE(queue->wait(s, 5000)) << s;
      (void)queue->finish(s);
      EXPECT_FALSE(queue->pending(s));
    }
    EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));
  }
}

TEST_F(LibusbProbe, WaitTimesOutWithoutDataAndCloseCollectsPending) {
  ASSERT_TRUE(send(packets::transDioIn(0)));
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 32768);
  ASSERT_NE(queue, nullptr);
  std::vector<std::vector<uint8_t>> buffers(kSlots, std::vector<uint8_t>(32768));
  for (int s = 0; s < kSlots; ++s) ASSERT_TRUE(queue->submit(s, buffers[s].data(), 32768)) << s;
  // What the device still had queued completes the first slots (short);
  // after that the stream is dry and a wait runs into its time-out.
  int s = 0;
  while (s < kSlots && queue->wait(s, 300)) {
    (void)queue->finish(s);
    ++s;
  }
  ASSERT_LT(s, kSlots) << "the device kept streaming with reporting off";
  EXPECT_TRUE(queue->pending(s));
  EXPECT_FALSE(queue->finish(s).ok);  // misuse: stays pending
  EXPECT_TRUE(queue->pending(s));
  const auto start = Steady::now();
  queue.reset();  // cancels and collects every pending transfer
  EXPECT_LT(Steady::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(send(packets::transDioIn(0)));  // the device is still usable
}

TEST_F(LibusbProbe, ResetKeepsTheDeviceUsable) {
  device_->reset();
  EXPECT_TRUE(send(packets::transDioIn(1)));
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(device_->transfer(kDataEndpoint, buffer.data(), 512), 512);
  EXPECT_EQ(backend_->countDevices() >= 1, true);
}

// 256 transfers of 64 packets are 8 MiB of buffers per device; with the
// kernel's bookkeeping two devices need more than the default 16 MB usbfs
// budget. The second device's submissions then fail cleanly, and raising
// the budget (root only) lets both fit.
TEST_F(LibusbProbe, TwoStreamingDevicesNeedMoreThanTheDefaultUsbfsBudget) {
  const char* budgetFile = "/sys/module/usbcore/parameters/usbfs_memory_mb";
  if (backend_->countDevices() < 2) GTEST_SKIP() << "needs two devices";
  int budget = -1;
  std::ifstream(budgetFile) >> budget;
  if (budget != 16) GTEST_SKIP() << "usbfs budget is " << budget << " MB, not the default";
  std::unique_ptr<Device> second = backend_->open(1);
  ASSERT_NE(second, nullptr);
  Device* devices[2] = {device_.get(), second.get()};
  // Nothing left in the devices to complete a transfer early (and give its
  // memory back): reporting off, and what they had queued flushed.
  for (Device* d : devices) {
    for (packets::Packet p : {packets::transDioIn(0), packets::clearBufs()})
      ASSERT_EQ(d->transfer(kCommandEndpoint, p.bytes, p.length), p.length);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::vector<uint8_t>> buffers(2 * kSlots, std::vector<uint8_t>(32768));
  auto queueAll = [&](int& first, int& other) {
    std::unique_ptr<InQueue> queues[2] = {devices[0]->openInQueue(kDataEndpoint, 32768),
                                          devices[1]->openInQueue(kDataEndpoint, 32768)};
    ASSERT_NE(queues[0], nullptr);
    ASSERT_NE(queues[1], nullptr);
    first = other = 0;
    for (int s = 0; s < kSlots; ++s) first += queues[0]->submit(s, buffers[s].data(), 32768) ? 1 : 0;
    for (int s = 0; s < kSlots; ++s) other += queues[1]->submit(s, buffers[kSlots + s].data(), 32768) ? 1 : 0;
    for (auto& q : queues) {
      q->abort();
      for (int s = 0; s < kSlots; ++s) {
        if (q->pending(s)) {
          ASSERT_TRUE(q->wait(s, 5000));
        }
        (void)q->finish(s);
      }
    }
  };
  int first = 0, other = 0;
  queueAll(first, other);
  std::printf("usbfs budget %d MB: %d and %d of %d transfers of 32 KiB queued\n", budget, first, other,
              kSlots);
  EXPECT_EQ(first, kSlots);
  EXPECT_LT(other, kSlots) << "the default budget held two streaming devices";
  EXPECT_GT(other, kSlots / 2);

  {
    std::ofstream raise(budgetFile);
    raise << 64;
    if (!raise.flush()) GTEST_SKIP() << "cannot raise the budget (not root)";
  }
  queueAll(first, other);
  std::ofstream(budgetFile) << budget;  // back to the default
  EXPECT_EQ(first, kSlots);
  EXPECT_EQ(other, kSlots);
}

TEST_F(LibusbProbe, UnplugFailsTransfersAndResetReopensTheReplugged) {
  const int before = backend_->countDevices();
  const int pid = gadgetPid(before);
  if (pid <= 0) GTEST_SKIP() << "no gadget to unplug (TAMRAK_PROBE_GADGET_PID)";
  ASSERT_TRUE(send(packets::transDioIn(1)));
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 512);
  ASSERT_NE(queue, nullptr);
  std::vector<std::vector<uint8_t>> buffers(kSlots, std::vector<uint8_t>(512));
  for (int s = 0; s < kSlots; ++s) ASSERT_TRUE(queue->submit(s, buffers[s].data(), 512));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Streaming goes on until the unplug, then every transfer fails.
  int s = 0;
  bool sawFailure = false;
  const auto start = Steady::now();
  while (Steady::now() - start < std::chrono::seconds(20)) {
    ASSERT_TRUE(queue->wait(s, 10000)) << "a transfer neither completed nor failed after the unplug";
    const Completion c = queue->finish(s);
    if (!c.ok) {
      sawFailure = true;
      break;
    }
    if (!queue->submit(s, buffers[s].data(), 512)) {  // gone between completion and resubmit
      sawFailure = true;
      break;
    }
    s = (s + 1) % kSlots;
  }
  EXPECT_TRUE(sawFailure);
  for (int i = 0; i < kSlots; ++i) {
    ASSERT_TRUE(queue->wait(i, 10000)) << i;
    (void)queue->finish(i);
  }
  // The device side may fail the transfers a moment before the host has
  // handled the disconnect; a submission accepted in that moment must fail
  // too, and soon every submission is refused.
  bool refused = false;
  for (int i = 0; i < 50 && !refused; ++i) {
    if (!queue->submit(0, buffers[0].data(), 512)) {
      refused = true;
      break;
    }
    ASSERT_TRUE(queue->wait(0, 10000));
    EXPECT_FALSE(queue->finish(0).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(refused) << "submissions still accepted 5 s after the unplug";
  EXPECT_EQ(device_->transfer(kCommandEndpoint, buffers[0].data(), 2), -1);
  queue.reset();
  EXPECT_EQ(backend_->countDevices(), before - 1);

  // Plugged in again at the same port (the guest restarts the gadget on its
  // controller), the dead device is repaired by the next reset: it finds the
  // device at the same place and opens it afresh.
  const char* run = std::getenv("TAMRAK_USB_VM_RUN");
  if (run == nullptr) return;
  std::string udc;
  std::ifstream(std::string(run) + "/gadget0.udc") >> udc;
  ASSERT_FALSE(udc.empty());
  const std::string restart = "tamrak-gadget --functionfs --udc " + udc + " >>" + run +
                              "/gadget0.out 2>&1 & echo $! >" + run + "/gadget0.pid";
  ASSERT_EQ(std::system(restart.c_str()), 0);
  int count = 0;
  for (int i = 0; i < 100 && count != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    count = backend_->countDevices();
  }
  ASSERT_EQ(count, before);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the gadget take its endpoints
  EXPECT_FALSE(send(packets::transDioIn(0)));                   // still the dead handle
  device_->reset();
  EXPECT_TRUE(send(packets::transDioIn(1)));
  std::vector<uint8_t> packet(512);
  EXPECT_EQ(device_->transfer(kDataEndpoint, packet.data(), 512), 512);
}

}  // namespace
}  // namespace tamrak::transport
