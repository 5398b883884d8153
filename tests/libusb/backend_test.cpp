// Enumeration, scan order and the event thread of the libusb backend.
#include <gtest/gtest.h>

#include <libusb.h>

#include <chrono>
#include <memory>

#include "transport/libusb/libusb_context.h"
#include "transport/libusb/libusb_transport.h"
#include "transport/real_clock.h"

namespace tamrak::transport {
namespace {

// The family's devices on the bus as libusb itself lists them, so that the
// tests hold on a machine with hardware attached as well as on one without.
int familyDevicesPresent() {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != LIBUSB_SUCCESS) return 0;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  int count = 0;
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == LIBUSB_SUCCESS && d.idVendor == kVendorId &&
        d.idProduct == kProductId)
      ++count;
  }
  if (n >= 0) libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return count;
}

TEST(LibusbBackend, CountsTheFamilyDevicesPresent) {
  std::unique_ptr<Backend> backend = makeLibusbBackend();
  EXPECT_EQ(backend->countDevices(), familyDevicesPresent());
  // Counting twice gives the same answer: each count is a fresh scan.
  EXPECT_EQ(backend->countDevices(), familyDevicesPresent());
}

TEST(LibusbBackend, OpensNothingOutsideTheCount) {
  std::unique_ptr<Backend> backend = makeLibusbBackend();
  const int count = backend->countDevices();
  for (int position : {-1, -300, count, 255, 256, 300}) {
    EXPECT_EQ(backend->open(position), nullptr) << "position " << position;
  }
  if (count == 0) {
    EXPECT_EQ(backend->open(0), nullptr);
  }
}

TEST(LibusbBackend, ClockIsTheRealClock) {
  std::unique_ptr<Backend> backend = makeLibusbBackend();
  EXPECT_EQ(&backend->clock(), &realClock());
}

TEST(LibusbScanOrder, BusThenPortPathThenAddress) {
  using usb::BusLocation;
  struct Case {
    BusLocation a, b;
    bool aFirst;
  };
  const Case cases[] = {
      {{1, {4}, 9}, {2, {1}, 2}, true},  // lower bus first, whatever the ports
      {{2, {1}, 2}, {1, {4}, 9}, false},
      {{1, {1, 3}, 7}, {1, {2}, 3}, true},  // port path compared number by number
      {{1, {2}, 9}, {1, {2, 1}, 3}, true},  // a hub's port before the devices behind it
      {{1, {2, 1}, 3}, {1, {2}, 9}, false},
      {{1, {3, 1}, 5}, {1, {3, 2}, 4}, true},
      {{1, {3}, 4}, {1, {3}, 5}, true},   // same place: the address decides
      {{1, {3}, 5}, {1, {3}, 5}, false},  // equal is not before
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usb::locationBefore(c.a, c.b), c.aFirst)
        << int(c.a.bus) << "/" << c.a.ports.size() << "/" << int(c.a.address) << " vs " << int(c.b.bus) << "/"
        << c.b.ports.size() << "/" << int(c.b.address);
  }
}

TEST(LibusbScan, ListsTheFamilyAndFindsNoStrangers) {
  std::shared_ptr<usb::UsbContext> ctx = usb::UsbContext::create();
  if (!ctx) GTEST_SKIP() << "libusb cannot start here";
  usb::DeviceScan scan(ctx->get(), kVendorId, kProductId);
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(scan.size(), familyDevicesPresent());
  for (int i = 1; i < scan.size(); ++i)
    EXPECT_TRUE(usb::locationBefore(scan.location(i - 1), scan.location(i)));
  EXPECT_EQ(scan.find(usb::BusLocation{250, {7, 7, 7}, 1}), -1);
}

// The event thread must not starve another thread that handles events (as
// a synchronous transfer does) and must stop promptly when released.
TEST(LibusbEventThread, CooperatesWithAnotherEventHandlerAndStops) {
  std::shared_ptr<usb::UsbContext> ctx = usb::UsbContext::create();
  if (!ctx) GTEST_SKIP() << "libusb cannot start here";
  ASSERT_TRUE(ctx->acquireEvents());
  ASSERT_TRUE(ctx->acquireEvents());  // a second lease shares the thread
  for (int i = 0; i < 5; ++i) {
    int completed = 0;
    timeval tv{0, 50000};
    const auto start = std::chrono::steady_clock::now();
    const int r = libusb_handle_events_timeout_completed(ctx->get(), &tv, &completed);
    EXPECT_TRUE(r == LIBUSB_SUCCESS || r == LIBUSB_ERROR_INTERRUPTED) << libusb_error_name(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  ctx->releaseEvents();
  const auto start = std::chrono::steady_clock::now();
  ctx->releaseEvents();  // the last lease joins the thread
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // And it can be started again.
  ASSERT_TRUE(ctx->acquireEvents());
  ctx->releaseEvents();
  ctx->releaseEvents();  // an extra release is harmless
}

}  // namespace
}  // namespace tamrak::transport
