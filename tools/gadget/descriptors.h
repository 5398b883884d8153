// USB descriptors of the emulated device, as the bytes a host reads: one
// configuration with interface 0 (vendor class) holding bulk OUT 0x02 for
// command packets and bulk IN 0x86 for data packets, 512-byte packets at
// high speed (64 at full speed).
#pragma once

#include <cstdint>
#include <vector>

namespace tamrak::gadget {

using Bytes = std::vector<uint8_t>;

enum class Speed { Full, High };

inline constexpr uint16_t kBcdDevice = 0x0100;
inline constexpr uint8_t kConfigurationValue = 1;

// 18-byte device descriptor with the family's identity.
Bytes deviceDescriptor();
// A 7-byte bulk endpoint descriptor.
Bytes bulkEndpoint(uint8_t address, Speed speed);
// A 7-byte interrupt endpoint descriptor (FunctionFS placeholder, see functionfs.cpp).
Bytes interruptEndpoint(uint8_t address, Speed speed);
// The 9-byte interface descriptor of interface 0 with `endpoints` endpoints.
Bytes interfaceDescriptor(uint8_t endpoints);
// Configuration descriptor followed by the interface and both endpoints,
// with wTotalLength filled in.
Bytes configuration(Speed speed);

void appendLe16(Bytes& out, uint16_t v);
void appendLe32(Bytes& out, uint32_t v);

}  // namespace tamrak::gadget
