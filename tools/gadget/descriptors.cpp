#include "descriptors.h"

#include <tamrak/model/byte_order.h>
#include <tamrak/model/device_facts.h>

namespace tamrak::gadget {
namespace {
constexpr uint8_t kDtDevice = 1, kDtConfig = 2, kDtInterface = 4, kDtEndpoint = 5;
constexpr uint8_t kBulk = 2, kInterrupt = 3;
constexpr uint8_t kVendorClass = 0xFF;

uint16_t packetSize(Speed speed) { return speed == Speed::High ? model::kMaxPacketSize : 64; }
}  // namespace

void appendLe16(Bytes& out, uint16_t v) {
  uint8_t b[2];
  bytes::putLe16(b, v);
  out.insert(out.end(), b, b + 2);
}

void appendLe32(Bytes& out, uint32_t v) {
  uint8_t b[4];
  bytes::putLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

Bytes deviceDescriptor() {
  Bytes d{18, kDtDevice};
  appendLe16(d, 0x0200);  // USB 2.0
  d.push_back(0);         // class: per interface
  d.push_back(0);
  d.push_back(0);
  d.push_back(64);  // ep0 packet size
  appendLe16(d, model::kVendorId);
  appendLe16(d, model::kProductId);
  appendLe16(d, kBcdDevice);
  d.push_back(0);  // no manufacturer, product or serial strings in the descriptor
  d.push_back(0);
  d.push_back(0);
  d.push_back(1);  // one configuration
  return d;
}

Bytes bulkEndpoint(uint8_t address, Speed speed) {
  Bytes d{7, kDtEndpoint, address, kBulk};
  appendLe16(d, packetSize(speed));
  d.push_back(0);
  return d;
}

Bytes interruptEndpoint(uint8_t address, Speed speed) {
  Bytes d{7, kDtEndpoint, address, kInterrupt};
  appendLe16(d, 8);
  d.push_back(speed == Speed::High ? 8 : 16);  // polling interval, rarely used
  return d;
}

Bytes interfaceDescriptor(uint8_t endpoints) {
  return Bytes{9, kDtInterface, 0, 0, endpoints, kVendorClass, 0, 0, 0};
}

Bytes configuration(Speed speed) {
  Bytes d{9, kDtConfig, 0, 0, 1, kConfigurationValue, 0, 0x80, 50};  // bus powered, 100 mA
  const Bytes intf = interfaceDescriptor(2);
  const Bytes out = bulkEndpoint(model::kCommandEndpoint, speed);
  const Bytes in = bulkEndpoint(model::kDataEndpoint, speed);
  d.insert(d.end(), intf.begin(), intf.end());
  d.insert(d.end(), out.begin(), out.end());
  d.insert(d.end(), in.begin(), in.end());
  bytes::putLe16(&d[2], static_cast<uint16_t>(d.size()));
  return d;
}

}  // namespace tamrak::gadget
