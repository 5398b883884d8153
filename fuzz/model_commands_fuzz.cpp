// libFuzzer target: the device model's command parser. Input: a sequence of
// records, each one byte of length (low 3 bits: 0..7) and that many packet
// bytes; a record whose length byte has bit 7 set also moves the model on in
// time by up to 255 us and drains its FIFO. Checks that a packet is taken
// exactly when its opcode is known and its length is the opcode's, and that
// malformed packets are counted one by one and change nothing.
#include <cstddef>
#include <cstdint>

#include "tamrak/model/device_facts.h"
#include "tamrak/model/device_model.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamrak::model;
  DeviceModel model;
  uint64_t now = 0;
  uint8_t packet[kPacketBytes];
  size_t at = 0;
  while (at < size) {
    const uint8_t head = data[at++];
    const size_t length = head & 0x07u;
    if (length > size - at) break;
    const uint8_t* bytes = data + at;
    at += length;

    const State before = model.state();
    const bool taken = model.command(bytes, length);
    const auto info = length > 0 ? commandInfo(bytes[0]) : std::nullopt;
    check(taken == (info.has_value() && info->length == length));
    const State after = model.state();
    if (taken) {
      check(after.commandsAccepted == before.commandsAccepted + 1);
      check(after.malformedPackets == before.malformedPackets);
    } else {
      check(after == [&] {
        State expected = before;
        ++expected.malformedPackets;
        return expected;
      }());
    }

    if ((head & 0x80u) != 0) {
      now += uint64_t{head & 0x7Fu} * 1000u + 1000u;
      model.produce(now);
      while (model.nextPacket(packet) != 0) {
      }
    }
  }
  return 0;
}
