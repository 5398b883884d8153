// The firmware model of one device of the family (work in progress).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrak::model {

class DeviceModel {
 public:
  DeviceModel();
  bool command(const uint8_t* data, size_t length);
  uint64_t malformedPackets() const { return malformed_; }

 private:
  uint64_t malformed_ = 0;
};

}  // namespace tamrak::model
