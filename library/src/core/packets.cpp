#include "core/packets.h"

#include <cmath>
#include <initializer_list>

namespace tamrak::packets {
namespace {

// The opcode, then the argument bytes (each taken modulo 256).
Packet make(Opcode opcode, std::initializer_list<unsigned> arguments) {
  Packet p;
  p.bytes[p.length++] = static_cast<uint8_t>(opcode);
  for (unsigned b : arguments) p.bytes[p.length++] = static_cast<uint8_t>(b & 0xFFu);
  return p;
}

struct RangeRow {
  float nominal;
  uint8_t settings[4];
  uint8_t code;
  float fullScale;
};

// The four setting bytes and the range code per nominal range. The 0.5, 24
// and 20 V settings of the Penwick series share the 1 V setting bytes.
constexpr RangeRow kMarlet[] = {
    {10.0f, {0xA0, 0x00, 0x83, 0xFF}, 1, 10.0f},
    {5.0f, {0xA1, 0xA8, 0x83, 0xFF}, 2, 5.0f},
    {2.0f, {0xA1, 0xA8, 0x81, 0x9A}, 3, 2.0f},
    {1.0f, {0xA1, 0xA8, 0x80, 0xCC}, 4, 1.0f},
};
constexpr RangeRow kPenwick[] = {
    {10.0f, {0xA0, 0x00, 0x83, 0xFF}, 1, 10.24f}, {5.0f, {0xA1, 0xA8, 0x83, 0xFF}, 2, 5.12f},
    {2.0f, {0xA1, 0xA8, 0x81, 0x9A}, 3, 2.56f},   {1.0f, {0xA1, 0xA8, 0x80, 0xCC}, 4, 1.28f},
    {0.5f, {0xA1, 0xA8, 0x80, 0xCC}, 5, 0.64f},   {24.0f, {0xA1, 0xA8, 0x80, 0xCC}, 0, 24.576f},
    {20.0f, {0xA1, 0xA8, 0x80, 0xCC}, 7, 20.48f},
};

template <std::size_t N>
RangeSetting pick(const RangeRow (&table)[N], float nominal) {
  const RangeRow* row = &table[0];  // anything not in the table: the 10 V setting
  for (const RangeRow& r : table) {
    if (r.nominal == nominal) row = &r;
  }
  RangeSetting s;
  s.packet = make(Opcode::AiRange,
                  {row->settings[0], row->settings[1], row->settings[2], row->settings[3], row->code});
  s.fullScale = row->fullScale;
  return s;
}

}  // namespace

RangeSetting range(Series series, float nominalVolts) {
  return series == Series::Marlet ? pick(kMarlet, nominalVolts) : pick(kPenwick, nominalVolts);
}

uint32_t packetsPerTransfer(uint32_t rate) {
  if (rate <= 150) return 1;
  const uint32_t q = rate / 150;
  for (uint32_t n = 64; n >= 2; n /= 2) {
    if (q >= n) return n;
  }
  return 1;
}

uint16_t analogCode(float volts) {
  const double scaled = std::trunc(static_cast<double>(volts) / 10.0 * 65535.0);
  // Converting an out-of-range double to an integer is undefined in C++;
  // give the value x86 hardware produces for it, so the result is defined.
  int32_t code = INT32_MIN;
  if (scaled >= -2147483648.0 && scaled <= 2147483647.0) code = static_cast<int32_t>(scaled);
  return static_cast<uint16_t>(static_cast<uint32_t>(code) & 0xFFFFu);
}

uint8_t daCommandByte(uint8_t channel) {
  const unsigned mapped = channel <= 3 ? 3u - channel : channel;
  return static_cast<uint8_t>((0x18u + mapped) & 0xFFu);
}

uint32_t waveDivisor(uint32_t rate) { return 50000000u / rate - 1u; }

Packet softTrig(uint8_t level) { return make(Opcode::SoftTrig, {level}); }
Packet sampleRate(uint32_t rate) { return make(Opcode::SampleRate, {rate >> 16, rate >> 8, rate}); }
Packet chanSel(uint16_t mask) { return make(Opcode::ChanSel, {unsigned(mask) >> 8, mask}); }
Packet clearBufs() { return make(Opcode::ClearBufs, {0x00}); }
Packet dioOut(uint8_t mask, uint8_t value) { return make(Opcode::DioOut, {mask, value}); }
Packet trigSource(uint8_t source) { return make(Opcode::TrigSource, {source}); }
Packet transDioIn(uint8_t enable) { return make(Opcode::DioInReport, {enable}); }
Packet chanMode(uint8_t mode) { return make(Opcode::ChanMode, {mode}); }
Packet analogOut(uint8_t command, uint16_t value) {
  return make(Opcode::DaWrite, {command, unsigned(value) >> 8, value});
}
Packet initDaFirst() { return analogOut(0x38, 0x0001); }
Packet initDaSecond() { return analogOut(0x20, 0x000F); }
Packet setDa(uint8_t channel, float volts) { return analogOut(daCommandByte(channel), analogCode(volts)); }
Packet setCounter(uint8_t counters, uint8_t value1, uint8_t value2) {
  return make(Opcode::CounterSet, {counters * 16u + value1, counters * 16u + value2});
}
Packet startCounter(uint8_t counters, uint8_t run) {
  return make(Opcode::CounterRun, {counters * 16u + run});
}
Packet clearCounter(uint8_t counters) { return make(Opcode::CounterClear, {counters * 16u + 1u}); }
Packet wavePoint(uint8_t channel, float volts) {
  const uint16_t code = analogCode(volts);
  return make(Opcode::WavePoint, {channel, unsigned(code) >> 8, code});
}
Packet clearWave(uint8_t channels) { return make(Opcode::WaveClear, {channels}); }
Packet waveRate(uint32_t divisor) {
  return make(Opcode::WaveDivisor, {divisor >> 24, divisor >> 16, divisor >> 8, divisor});
}
Packet waveOutput(uint8_t channels) { return make(Opcode::WaveRun, {channels}); }
Packet trigEdge(uint8_t edge) { return make(Opcode::TrigEdge, {edge == 0 ? 0x02u : 0x01u}); }
Packet clearTrigger() { return make(Opcode::TrigClear, {0x00}); }

}  // namespace tamrak::packets
