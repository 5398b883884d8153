// A device and its IN queue on a handle that reaches no device: argument
// checks, the one-queue rule, idle-slot answers and a dead handle. The
// transfers themselves need a device (the QEMU suite).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "transport/libusb/libusb_context.h"
#include "transport/libusb/libusb_device.h"

namespace tamrak::transport {
namespace {

class LibusbDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = usb::UsbContext::create();
    if (!context_) GTEST_SKIP() << "libusb cannot start here";
    handle_ = std::make_shared<usb::OpenHandle>();
    handle_->context = context_;
    handle_->vendorId = kVendorId;
    handle_->productId = kProductId;
    handle_->endpoints = {{kCommandEndpoint, 512}, {kDataEndpoint, 512}};
    // No libusb handle behind it: anything that would reach the bus must
    // fail at the dead flag first.
    handle_->dead = true;
    device_ = usb::makeLibusbDevice(handle_);
  }

  std::shared_ptr<usb::UsbContext> context_;
  std::shared_ptr<usb::OpenHandle> handle_;
  std::unique_ptr<Device> device_;
};

TEST_F(LibusbDeviceTest, ReportsIdentityAndEndpointsFromTheHandle) {
  EXPECT_EQ(device_->vendorId(), kVendorId);
  EXPECT_EQ(device_->productId(), kProductId);
  const auto data = device_->endpoint(kDataEndpoint);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->address, kDataEndpoint);
  EXPECT_EQ(data->maxPacketSize, 512);
  EXPECT_TRUE(device_->endpoint(kCommandEndpoint).has_value());
  EXPECT_FALSE(device_->endpoint(0x81).has_value());
  EXPECT_FALSE(device_->endpoint(0x06).has_value());  // direction bit matters
}

TEST_F(LibusbDeviceTest, TransfersFailCleanlyOnADeadHandleOrBadArguments) {
  uint8_t buffer[64] = {};
  EXPECT_EQ(device_->transfer(kCommandEndpoint, buffer, 2), -1);
  EXPECT_EQ(device_->transfer(kDataEndpoint, buffer, sizeof buffer), -1);
  EXPECT_EQ(device_->transfer(kCommandEndpoint, buffer, -1), -1);
  EXPECT_EQ(device_->transfer(kCommandEndpoint, nullptr, 2), -1);
}

TEST_F(LibusbDeviceTest, RefusesQueuesOnWrongEndpointsOrSizes) {
  EXPECT_EQ(device_->openInQueue(kCommandEndpoint, 32768), nullptr);  // OUT
  EXPECT_EQ(device_->openInQueue(0x81, 32768), nullptr);              // absent
  EXPECT_EQ(device_->openInQueue(kDataEndpoint, 0), nullptr);
  EXPECT_EQ(device_->openInQueue(kDataEndpoint, -512), nullptr);
  // None of the refusals leaves the device believing a queue is open.
  EXPECT_NE(device_->openInQueue(kDataEndpoint, 32768), nullptr);
}

TEST_F(LibusbDeviceTest, AllowsOneQueueAtATime) {
  std::unique_ptr<InQueue> first = device_->openInQueue(kDataEndpoint, 32768);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(device_->openInQueue(kDataEndpoint, 32768), nullptr);
  first.reset();
  EXPECT_NE(device_->openInQueue(kDataEndpoint, 512), nullptr);
}

TEST_F(LibusbDeviceTest, IdleSlotsAndBadSlotNumbersAnswerSafely) {
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 32768);
  ASSERT_NE(queue, nullptr);
  for (int slot : {0, 255, -1, 256, 100000}) {
    EXPECT_FALSE(queue->pending(slot)) << slot;
    EXPECT_TRUE(queue->wait(slot, 3600000)) << slot;  // nothing to wait for: at once
    const Completion c = queue->finish(slot);
    EXPECT_FALSE(c.ok) << slot;
    EXPECT_EQ(c.bytes, 0) << slot;
  }
  queue->abort();  // nothing pending: returns at once
}

TEST_F(LibusbDeviceTest, SubmitRefusesBadArgumentsAndADeadDevice) {
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 1000);  // up to 1024 bytes
  ASSERT_NE(queue, nullptr);
  std::vector<uint8_t> buffer(65536);
  struct Case {
    int slot;
    uint8_t* buffer;
    int32_t length;
  };
  const Case cases[] = {
      {-1, buffer.data(), 512}, {256, buffer.data(), 512}, {0, nullptr, 512},       {0, buffer.data(), 0},
      {0, buffer.data(), -1},   {0, buffer.data(), 1536},  {0, buffer.data(), 512},  // dead handle
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(queue->submit(c.slot, c.buffer, c.length)) << c.slot << " " << c.length;
    if (c.slot >= 0 && c.slot < 256) {
      EXPECT_FALSE(queue->pending(c.slot));  // stays idle
    }
  }
}

TEST_F(LibusbDeviceTest, AbortFromAnotherThreadWhileWaiting) {
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 32768);
  ASSERT_NE(queue, nullptr);
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) queue->abort();
  });
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(queue->wait(i % 256, 1000));
  other.join();
}

// Destroying the device before its queue breaks the contract: debug builds
// stop at an assertion; release builds must stay memory-safe, since the
// queue keeps the handle.
TEST_F(LibusbDeviceTest, DeviceDestroyedBeforeItsQueue) {
  std::unique_ptr<InQueue> queue = device_->openInQueue(kDataEndpoint, 32768);
  ASSERT_NE(queue, nullptr);
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(device_.reset(), "InQueue must be destroyed before its Device");
  queue.reset();
#else
  device_.reset();
  uint8_t buffer[512];
  EXPECT_FALSE(queue->submit(0, buffer, 512));
  EXPECT_FALSE(queue->pending(0));
  queue.reset();
#endif
}

}  // namespace
}  // namespace tamrak::transport
