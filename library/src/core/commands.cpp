// The configuration and output commands. See commands.h.
#include "core/commands.h"

#include <mutex>

#include "core/device.h"
#include "core/packets.h"
#include "tamrak.h"

namespace tamrak::core {
namespace {

// Runs `body` on the index's record, or answers TAMRAK_E_NOT_OPEN.
template <typename Body>
int32_t onOpen(int32_t index, Body&& body) {
  const RecordRef device = useRecord(index);
  return device ? body(*device) : TAMRAK_E_NOT_OPEN;
}

int32_t send(int32_t index, const packets::Packet& packet) {
  return onOpen(index, [&](DeviceRecord& device) { return sendPacket(device, packet); });
}

void pause(uint32_t ms) { transport::activeBackend().clock().sleepMs(ms); }

// Sends `packet` and then pauses, also when the device is not open: the
// device needs the time after these commands, and callers may rely on it.
int32_t sendAndPause(int32_t index, const packets::Packet& packet, uint32_t ms) {
  const int32_t status = send(index, packet);
  pause(ms);
  return status;
}

constexpr uint32_t kClearTriggerPauseMs = 10;
constexpr uint32_t kAnalogOutPauseMs = 1;

int32_t setRange(DeviceRecord& device, packets::Series series, float range) {
  const packets::RangeSetting setting = packets::range(series, range);
  const int32_t status = sendPacket(device, setting.packet);
  if (status == TAMRAK_OK) device.aiFullScale.store(setting.fullScale, std::memory_order_relaxed);
  return status;
}

}  // namespace

// With commandLock held.
int32_t sendPacketHeld(DeviceRecord& device, const packets::Packet& packet) {
  // Commands that start, stop or pace sampling: the reader's count of rows
  // the device could not send starts anew after them (core/device_gaps.h).
  switch (static_cast<model::Opcode>(packet.bytes[0])) {
    case model::Opcode::SoftTrig:
    case model::Opcode::SampleRate:
    case model::Opcode::TrigSource:
    case model::Opcode::TrigEdge:
    case model::Opcode::TrigClear:
    case model::Opcode::ClearBufs:
      device.samplingCommands.fetch_add(1, std::memory_order_release);
      break;
    default:
      break;
  }
  uint8_t bytes[sizeof packet.bytes];
  for (int i = 0; i < packet.length; ++i) bytes[i] = packet.bytes[i];
  const int32_t sent = device.usbDevice->transfer(model::kCommandEndpoint, bytes, packet.length);
  return sent == packet.length ? TAMRAK_OK : TAMRAK_E_TRANSFER;
}

int32_t sendPacket(DeviceRecord& device, const packets::Packet& packet) {
  std::lock_guard<std::mutex> lock(device.commandLock);
  return sendPacketHeld(device, packet);
}

int32_t setSampleRate(DeviceRecord& device, uint32_t rate) {
  std::lock_guard<std::mutex> lock(device.commandLock);
  const int32_t status = sendPacketHeld(device, packets::sampleRate(rate));
  if (status == TAMRAK_OK) {
    // All 32 bits are kept although only 24 reach the device; StopRead
    // restores exactly what the caller asked for.
    device.sampleRate.store(rate, std::memory_order_relaxed);
    device.packetsPerTransfer.store(packets::packetsPerTransfer(rate), std::memory_order_relaxed);
  }
  return status;
}

int32_t setTrigSource(DeviceRecord& device, uint8_t source) {
  std::lock_guard<std::mutex> lock(device.commandLock);
  // Recorded before sending, so it holds the new source even when the
  // transfer fails; StopRead restores this value.
  device.trigSource.store(source, std::memory_order_relaxed);
  return sendPacketHeld(device, packets::trigSource(source));
}

int32_t resendSampleRate(DeviceRecord& device) {
  std::lock_guard<std::mutex> lock(device.commandLock);
  return sendPacketHeld(device, packets::sampleRate(device.sampleRate.load(std::memory_order_relaxed)));
}

int32_t resendTrigSource(DeviceRecord& device) {
  std::lock_guard<std::mutex> lock(device.commandLock);
  return sendPacketHeld(device, packets::trigSource(device.trigSource.load(std::memory_order_relaxed)));
}

int32_t setSoftTrig(DeviceRecord& device, uint8_t level) {
  return sendPacket(device, packets::softTrig(level));
}

int32_t clearTrigger(DeviceRecord& device) {
  const int32_t status = sendPacket(device, packets::clearTrigger());
  pause(kClearTriggerPauseMs);
  return status;
}

int32_t setSampleRate(int32_t index, uint32_t rate) {
  return onOpen(index, [&](DeviceRecord& device) { return setSampleRate(device, rate); });
}

int32_t setMarletAiRange(int32_t index, float range) {
  return onOpen(index,
                [&](DeviceRecord& device) { return setRange(device, packets::Series::Marlet, range); });
}

int32_t setPenwickAiRange(int32_t index, float range) {
  return onOpen(index,
                [&](DeviceRecord& device) { return setRange(device, packets::Series::Penwick, range); });
}

int32_t setChanSel(int32_t index, uint16_t channelMask) { return send(index, packets::chanSel(channelMask)); }

int32_t setChanMode(int32_t index, uint8_t mode) { return send(index, packets::chanMode(mode)); }

int32_t setTrigSource(int32_t index, uint8_t source) {
  return onOpen(index, [&](DeviceRecord& device) { return setTrigSource(device, source); });
}

int32_t setSoftTrig(int32_t index, uint8_t level) { return send(index, packets::softTrig(level)); }

int32_t setTrigEdge(int32_t index, uint8_t edge) { return send(index, packets::trigEdge(edge)); }

int32_t clearTrigger(int32_t index) {
  return sendAndPause(index, packets::clearTrigger(), kClearTriggerPauseMs);
}

int32_t setDioOut(int32_t index, uint8_t mask, uint8_t value) {
  return send(index, packets::dioOut(mask, value));
}

int32_t transDioIn(int32_t index, uint8_t enable) { return send(index, packets::transDioIn(enable)); }

int32_t setCounter(int32_t index, uint8_t counters, uint8_t value1, uint8_t value2) {
  return send(index, packets::setCounter(counters, value1, value2));
}

int32_t startCounter(int32_t index, uint8_t counters, uint8_t run) {
  return send(index, packets::startCounter(counters, run));
}

int32_t clearCounter(int32_t index, uint8_t counters) { return send(index, packets::clearCounter(counters)); }

int32_t initDa(int32_t index) {
  if (!useRecord(index)) {
    pause(kAnalogOutPauseMs);
    return TAMRAK_E_NOT_OPEN;
  }
  // The first packet's outcome is not reported; the second one's is.
  (void)sendAndPause(index, packets::initDaFirst(), kAnalogOutPauseMs);
  return sendAndPause(index, packets::initDaSecond(), kAnalogOutPauseMs);
}

int32_t setDa(int32_t index, uint8_t channel, float volts) {
  return sendAndPause(index, packets::setDa(channel, volts), kAnalogOutPauseMs);
}

int32_t setWavePt(int32_t index, uint8_t channel, float volts) {
  return sendAndPause(index, packets::wavePoint(channel, volts), kAnalogOutPauseMs);
}

int32_t clrWavePt(int32_t index, uint8_t channels) { return send(index, packets::clearWave(channels)); }

int32_t setWaveSampleRate(int32_t index, uint32_t rate) {
  if (!useRecord(index)) return TAMRAK_E_NOT_OPEN;
  // A rate of 0 has no divisor: refuse it rather than divide by zero.
  if (rate == 0) return TAMRAK_E_BAD_ARGUMENT;
  return send(index, packets::waveRate(packets::waveDivisor(rate)));
}

int32_t waveOutput(int32_t index, uint8_t channels) { return send(index, packets::waveOutput(channels)); }

}  // namespace tamrak::core
