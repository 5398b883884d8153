// Command packets: pure functions from arguments to the bytes on the command
// endpoint. No USB, no state; tested from tables.
#pragma once

#include <cstdint>

#include "tamrak/model/device_facts.h"

namespace tamrak::packets {

// The opcodes and each packet's length are the device model's table
// (model::kCommands); packets_test holds every builder against it.
using model::Opcode;

struct Packet {
  uint8_t bytes[6] = {};
  uint8_t length = 0;
};

// The two input-range tables: the packet for a nominal range and the full
// scale the decoder then applies.
enum class Series { Marlet, Penwick };
struct RangeSetting {
  Packet packet;
  float fullScale = 0.0f;
};
RangeSetting range(Series series, float nominalVolts);

// Data packets per bulk IN transfer for a sample rate: a power of two from 1
// to 64, about 150 rows per second per packet.
uint32_t packetsPerTransfer(uint32_t rate);

// Analog output code on the 0..10 V scale: volts / 10 * 65535 truncated
// toward zero, low 16 bits, no clamping. Values beyond the 32-bit range (and
// NaN) give the integer-indefinite value 0x80000000, whose low half is 0.
uint16_t analogCode(float volts);

// SetDA's command byte: DA channels 0..3 are wired in reverse order.
uint8_t daCommandByte(uint8_t channel);

// Waveform clock divisor for a point rate on the 50 MHz time base; rate must
// not be 0.
uint32_t waveDivisor(uint32_t rate);

Packet softTrig(uint8_t level);
Packet sampleRate(uint32_t rate);
Packet chanSel(uint16_t mask);
Packet clearBufs();
Packet dioOut(uint8_t mask, uint8_t value);
Packet trigSource(uint8_t source);
Packet transDioIn(uint8_t enable);
Packet chanMode(uint8_t mode);
Packet analogOut(uint8_t command, uint16_t value);
Packet initDaFirst();
Packet initDaSecond();
Packet setDa(uint8_t channel, float volts);
Packet setCounter(uint8_t counters, uint8_t value1, uint8_t value2);
Packet startCounter(uint8_t counters, uint8_t run);
Packet clearCounter(uint8_t counters);
Packet wavePoint(uint8_t channel, float volts);
Packet clearWave(uint8_t channels);
Packet waveRate(uint32_t divisor);
Packet waveOutput(uint8_t channels);
Packet trigEdge(uint8_t edge);
Packet clearTrigger();

}  // namespace tamrak::packets
