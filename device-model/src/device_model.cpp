#include "tamrak/model/device_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tamrak/model/byte_order.h"
#include "tamrak/model/signals.h"

namespace tamrak::model {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

struct Packet {
  uint8_t bytes[kPacketBytes];
  uint16_t length;
};

using bytes::getBe16;
using bytes::getBe24;
using bytes::getBe32;
using bytes::putBe16;
using bytes::putBe32;

}  // namespace

struct DeviceModel::Impl {
  State s;
  uint64_t tick = 0;  // everything before this tick is done
  bool caughtUp = true;

  // Sampling schedule: row i of the current segment is due at
  // segStart + floor(i * 50e6 / rate), kept exactly as quotient and remainder.
  uint64_t segStart = 0;
  uint64_t segQ = 0;
  uint64_t segR = 0;
  uint64_t stepQ = 0;
  uint64_t stepR = 0;

  Packet building{};
  int rowsInPacket = 0;
  bool packetDoomed = false;  // started on a full FIFO: it will be dropped
  uint64_t nextHeaderTick = kNever;

  // Counters: value = base + (tick - runStart) while running.
  std::array<uint32_t, kCounters> counterBase{};
  std::array<uint64_t, kCounters> counterRunStart{};

  // Waveform playback per DA channel.
  struct Wave {
    uint64_t index = 0;
    uint64_t intoPoint = 0;  // ticks spent in the current point
    uint64_t last = 0;       // tick of the last update
  };
  std::array<Wave, kDaChannels> wave{};

  // Input codes for the current range.
  std::array<int16_t, kDaChannels> daInputCode{};
  std::array<std::vector<int16_t>, kDaChannels> waveInputCode;
  std::array<std::array<int16_t, kSignalTablePoints>, kPeriodicSignals> signalTable{};
  std::array<int16_t, kConstantSignals> constantCode{};

  // FIFO ring.
  std::unique_ptr<Packet[]> fifo{new Packet[kFifoPackets]};
  size_t fifoHead = 0;
  size_t fifoCount = 0;
  uint32_t packetNumber = 0;
  uint32_t overrunCount = 0;
  bool overrunSinceLast = false;

  Impl() { rebuildCodes(); }

  double fullScale() const { return rangeFullScale(s.rangeCode); }

  void rebuildCodes() {
    const double fs = fullScale();
    for (int k = 0; k < kDaChannels; ++k) {
      daInputCode[k] = inputCode(daVolts(s.daCode[k]), fs);
      waveInputCode[k].clear();
      for (uint16_t code : s.waveTable[k]) waveInputCode[k].push_back(inputCode(daVolts(code), fs));
    }
    for (int p = 0; p < kPeriodicSignals; ++p) {
      for (size_t j = 0; j < kSignalTablePoints; ++j) {
        signalTable[p][j] = inputCode(periodicShapeVolts(p, j), fs);
      }
    }
    for (int c = 0; c < kConstantSignals; ++c) constantCode[c] = inputCode(kConstantVolts[c], fs);
  }

  uint32_t counterAt(int k, uint64_t t) const {
    if (!s.counterRunning[k]) return counterBase[k];
    return counterBase[k] + static_cast<uint32_t>(t - counterRunStart[k]);
  }

  // --- FIFO ---
  bool fifoFull() const { return fifoCount == kFifoPackets; }
  Packet& fifoSlot(size_t i) { return fifo[(fifoHead + i) % kFifoPackets]; }

  void push(const Packet& p) {
    fifoSlot(fifoCount) = p;
    ++fifoCount;
    ++s.packetsQueued;
  }

  void dropOne() {
    ++s.overrunPackets;
    ++overrunCount;
    overrunSinceLast = true;
  }

  // --- sampling schedule ---
  void setSchedule(uint64_t start) {
    segStart = start;
    segQ = 0;
    segR = 0;
    if (s.sampleRate > 0) {
      stepQ = kTimeBaseHz / s.sampleRate;
      stepR = kTimeBaseHz % s.sampleRate;
    }
  }
  uint64_t nextRowTick() const { return (s.sampling && s.sampleRate > 0) ? segStart + segQ : kNever; }
  void stepRow() {
    segQ += stepQ;
    segR += stepR;
    if (segR >= s.sampleRate) {
      segR -= s.sampleRate;
      ++segQ;
    }
    // Keep the offsets small on very long runs.
    if (segQ > (uint64_t{1} << 40)) {
      segStart += segQ;
      segQ = 0;
    }
  }

  void scheduleHeaders() {
    nextHeaderTick = ((tick + kHeaderPacketTicks - 1) / kHeaderPacketTicks) * kHeaderPacketTicks;
  }

  void updateSampling() {
    const bool want = s.softTrig != 0 && (s.trigSource == 0 || s.externalTriggered);
    if (want && !s.sampling) {
      s.sampling = true;
      s.rowsSampled = 0;
      rowsInPacket = 0;
      packetDoomed = false;
      setSchedule(tick);
    } else if (!want && s.sampling) {
      s.sampling = false;
      rowsInPacket = 0;  // a partly sampled packet is never sent
      scheduleHeaders();
    }
  }

  // --- waveform ---
  int16_t waveCode(int k, uint64_t t) {
    Wave& w = wave[k];
    const std::vector<int16_t>& table = waveInputCode[k];
    const uint64_t period = uint64_t{s.waveDivisor} + 1;
    w.intoPoint += t - w.last;
    w.last = t;
    if (w.intoPoint >= period) {
      const uint64_t q = w.intoPoint / period;
      w.intoPoint -= q * period;
      w.index += q;
    }
    if (w.index >= table.size()) w.index %= table.size();
    return table[static_cast<size_t>(w.index)];  // below table.size(): fits size_t on 32-bit too
  }

  // --- packet building ---
  void sampleRow(uint64_t t, int r) {
    uint8_t* p = building.bytes + kRowBytes * static_cast<size_t>(r + 1);
    int16_t codes[kAnalogInputs];
    for (int k = 0; k < kDaChannels; ++k) {
      const bool playing = ((s.waveRunMask >> k) & 1) != 0 && !waveInputCode[k].empty();
      codes[k] = playing ? waveCode(k, t) : daInputCode[k];
    }
    for (int i = 0; i < kPeriodicSignals; ++i) {
      const uint64_t phase = t * kSignalPhasePerTick[i];
      codes[kFirstSignalInput + i] = signalTable[i][static_cast<size_t>(phase >> (64 - kSignalTableBits))];
    }
    for (int i = 0; i < kConstantSignals; ++i)
      codes[kFirstSignalInput + kPeriodicSignals + i] = constantCode[i];
    codes[kSequenceInput] = static_cast<int16_t>(static_cast<uint16_t>(s.rowsSampled));
    for (int c = 0; c < kAnalogInputs; ++c) putBe16(p + 2 * c, static_cast<uint16_t>(codes[c]));
  }

  void fillHeader(Packet& p, uint64_t t, bool samples) {
    uint8_t* h = p.bytes;
    putBe32(h + header::kPacketNumber, packetNumber);
    h[header::kRowCount] = samples ? kRowsPerPacket : 0;
    uint8_t st = 0;
    if (s.sampling) st |= status::kSampling;
    if (s.softTrig != 0 && s.trigSource != 0 && !s.externalTriggered) st |= status::kTriggerArmed;
    if (overrunSinceLast) st |= status::kOverrunSinceLast;
    if (s.digitalInReport) st |= status::kDigitalInReport;
    h[header::kStatus] = st;
    h[header::kSampleFlag] = samples ? 1 : 0;
    h[header::kDigitalOut] = s.digitalOut;
    h[header::kRangeCode] = s.rangeCode;
    h[header::kWaveRunMask] = s.waveRunMask;
    h[header::kDigitalIn] = s.digitalIn;
    for (int k = 0; k < kCounters; ++k) putBe32(h + header::kCounters + 4 * k, counterAt(k, t));
    putBe32(h + header::kOverruns, overrunCount);
    h[header::kReserved] = 0;
    p.length = kPacketBytes;
  }

  void send(Packet& p, uint64_t t, bool samples) {
    fillHeader(p, t, samples);
    push(p);
    ++packetNumber;
    overrunSinceLast = false;
  }

  size_t produce(uint64_t nowNs, Overflow overflow) {
    const uint64_t target = std::max(tick, nowNs / kNsPerTick);
    size_t queued = 0;
    caughtUp = false;
    for (;;) {
      const uint64_t rowAt = nextRowTick();
      const uint64_t headerAt = (!s.sampling && s.digitalInReport) ? nextHeaderTick : kNever;
      const uint64_t at = std::min(rowAt, headerAt);
      if (at >= target) break;
      if (at == rowAt) {
        if (rowsInPacket == 0) {
          if (fifoFull()) {
            if (overflow == Overflow::Stop) {
              tick = at;
              return queued;
            }
            packetDoomed = true;
          } else {
            packetDoomed = false;
          }
        }
        tick = at;
        if (!packetDoomed) sampleRow(at, rowsInPacket);
        stepRow();
        ++s.rowsSampled;
        if (++rowsInPacket == kRowsPerPacket) {
          rowsInPacket = 0;
          if (packetDoomed || fifoFull()) {
            dropOne();
          } else {
            send(building, at, true);
            ++queued;
          }
        }
      } else {
        if (fifoFull()) {
          if (overflow == Overflow::Stop) {
            tick = at;
            return queued;
          }
          dropOne();
        } else {
          tick = at;
          Packet p;
          std::memset(p.bytes, 0, sizeof p.bytes);
          send(p, at, false);
          ++queued;
        }
        nextHeaderTick += kHeaderPacketTicks;
      }
    }
    tick = target;
    caughtUp = true;
    return queued;
  }

  // --- commands ---
  void setCounters(uint8_t byte, bool second) {
    const int mask = byte >> 4;
    const auto value = static_cast<uint8_t>(byte & 0x0F);
    for (int k = 0; k < kCounters; ++k) {
      if ((mask >> k) & 1) (second ? s.counterSetting2 : s.counterSetting1)[k] = value;
    }
  }

  void apply(const uint8_t* d) {
    switch (static_cast<Opcode>(d[0])) {
      case Opcode::SoftTrig:
        s.softTrig = d[1];
        updateSampling();
        break;
      case Opcode::SampleRate:
        s.sampleRate = getBe24(d + 1);
        if (s.sampling) setSchedule(tick);
        break;
      case Opcode::AiRange:
        std::copy(d + 1, d + 5, s.rangeSetting.begin());
        s.rangeCode = d[5];
        rebuildCodes();
        break;
      case Opcode::ChanSel:
        s.channelMask = getBe16(d + 1);
        break;
      case Opcode::ClearBufs:
        fifoHead = 0;
        fifoCount = 0;
        ++s.fifoClears;
        break;
      case Opcode::DioOut:
        s.digitalOut = static_cast<uint8_t>((s.digitalOut & ~d[1]) | (d[2] & d[1]));
        s.digitalIn = s.digitalOut;  // output line n is wired to input line n
        break;
      case Opcode::TrigSource:
        if (d[1] != s.trigSource) s.externalTriggered = false;
        s.trigSource = d[1];
        updateSampling();
        break;
      case Opcode::DioInReport: {
        const bool on = d[1] != 0;
        if (on && !s.digitalInReport) scheduleHeaders();
        s.digitalInReport = on;
        break;
      }
      case Opcode::ChanMode:
        s.channelMode = d[1];
        break;
      case Opcode::DaWrite: {
        const uint16_t value = getBe16(d + 2);
        const int k = daChannelOfCommand(d[1]);
        if (k >= 0) {
          s.daCode[k] = value;
          daInputCode[k] = inputCode(daVolts(value), fullScale());
        } else {
          s.daRegister[d[1]] = value;
          s.daRegisterWritten[d[1]] = true;
        }
        break;
      }
      case Opcode::CounterSet:
        setCounters(d[1], false);
        setCounters(d[2], true);
        break;
      case Opcode::CounterRun: {
        const int mask = d[1] >> 4;
        const bool run = (d[1] & 0x0F) != 0;
        for (int k = 0; k < kCounters; ++k) {
          if (!((mask >> k) & 1) || s.counterRunning[k] == run) continue;
          if (run) {
            counterRunStart[k] = tick;
          } else {
            counterBase[k] = counterAt(k, tick);
          }
          s.counterRunning[k] = run;
        }
        break;
      }
      case Opcode::CounterClear: {
        if ((d[1] & 0x0F) == 0) break;
        const int mask = d[1] >> 4;
        for (int k = 0; k < kCounters; ++k) {
          if (!((mask >> k) & 1)) continue;
          counterBase[k] = 0;
          counterRunStart[k] = tick;
        }
        break;
      }
      case Opcode::WavePoint: {
        const uint8_t k = d[1];
        if (k >= kDaChannels || s.waveTable[k].size() >= kWaveTablePoints) {
          ++s.wavePointsDropped;
          break;
        }
        const uint16_t code = getBe16(d + 2);
        s.waveTable[k].push_back(code);
        waveInputCode[k].push_back(inputCode(daVolts(code), fullScale()));
        break;
      }
      case Opcode::WaveClear:
        for (int k = 0; k < kDaChannels; ++k) {
          if ((d[1] >> k) & 1) {
            s.waveTable[k].clear();
            waveInputCode[k].clear();
            wave[k] = Wave{0, 0, tick};
          }
        }
        break;
      case Opcode::WaveDivisor:
        s.waveDivisor = getBe32(d + 1);
        break;
      case Opcode::WaveRun: {
        const uint8_t started = static_cast<uint8_t>(d[1] & ~s.waveRunMask);
        for (int k = 0; k < kDaChannels; ++k) {
          if ((started >> k) & 1) wave[k] = Wave{0, 0, tick};
        }
        s.waveRunMask = d[1];
        break;
      }
      case Opcode::TrigEdge:
        s.trigEdge = d[1];
        break;
      case Opcode::TrigClear:
        s.externalTriggered = false;
        updateSampling();
        break;
    }
  }
};

DeviceModel::DeviceModel() : impl_(std::make_unique<Impl>()) {}
DeviceModel::~DeviceModel() = default;

bool DeviceModel::command(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) {
    ++impl_->s.malformedPackets;
    return false;
  }
  const std::optional<CommandInfo> info = commandInfo(data[0]);
  if (!info || info->length != length) {
    ++impl_->s.malformedPackets;
    return false;
  }
  impl_->apply(data);
  ++impl_->s.commandsAccepted;
  return true;
}

uint64_t DeviceModel::malformedPackets() const { return impl_->s.malformedPackets; }

size_t DeviceModel::produce(uint64_t nowNs, Overflow overflow) { return impl_->produce(nowNs, overflow); }
bool DeviceModel::caughtUp() const { return impl_->caughtUp; }
uint64_t DeviceModel::nowNs() const { return impl_->tick * kNsPerTick; }

bool DeviceModel::fireExternalTrigger() {
  State& s = impl_->s;
  if (s.softTrig == 0 || s.trigSource == 0 || s.externalTriggered) return false;
  s.externalTriggered = true;
  impl_->updateSampling();
  return true;
}

size_t DeviceModel::fifoPackets() const { return impl_->fifoCount; }

size_t DeviceModel::frontPacketLength() const {
  return impl_->fifoCount == 0 ? 0 : impl_->fifo[impl_->fifoHead].length;
}

size_t DeviceModel::nextPacket(uint8_t* out) {
  Impl& m = *impl_;
  if (m.fifoCount == 0) return 0;
  const Packet& p = m.fifo[m.fifoHead];
  std::memcpy(out, p.bytes, p.length);
  const size_t length = p.length;
  m.fifoHead = (m.fifoHead + 1) % kFifoPackets;
  --m.fifoCount;
  return length;
}

bool DeviceModel::pushPacket(const uint8_t* data, size_t length) {
  Impl& m = *impl_;
  if (data == nullptr || length == 0 || length > kPacketBytes) return false;
  if (m.fifoFull()) {
    m.dropOne();
    return false;
  }
  Packet p;
  std::memset(p.bytes, 0, sizeof p.bytes);
  std::memcpy(p.bytes, data, length);
  p.length = static_cast<uint16_t>(length);
  m.push(p);
  return true;
}

State DeviceModel::state() const {
  State copy = impl_->s;
  copy.nowTicks = impl_->tick;
  for (int k = 0; k < kCounters; ++k) copy.counterValue[k] = impl_->counterAt(k, impl_->tick);
  copy.fifoPackets = impl_->fifoCount;
  return copy;
}

bool DeviceModel::streaming() const {
  const State& s = impl_->s;
  return (s.sampling && s.sampleRate > 0) || s.digitalInReport;
}

double DeviceModel::testSignalVolts(int input, uint64_t ticks) { return signalVolts(input, ticks); }

}  // namespace tamrak::model
