// The configuration and output exports: one command packet each (InitDA
// two), sent with one synchronous transfer on the command endpoint. No reply
// is read and nothing is retried.
#include "commands.h"

#include "device.h"
#include "facade.h"
#include "packets.h"
#include "tamrak.h"

namespace tamrak {
// Takes a record already looked up, so a caller that also reads or writes the record's fields
// around the send (setRange, SetSampleRate, SetTrigSource) does one lookup for both.
int32_t sendPacket(DaqDevice& device, const packets::Packet& packet) {
  // The copy gives the transfer a writable buffer while the packet stays const. Only the first
  // `length` bytes are filled and sent, so `length` must not exceed the size of `packet.bytes`.
  uint8_t bytes[sizeof packet.bytes];
  for (int i = 0; i < packet.length; ++i) bytes[i] = packet.bytes[i];
  const int32_t sent = device.usbDevice->transfer(transport::kCommandEndpoint, bytes, packet.length);
  // Success means an exact count: for a 5-byte packet only a result of 5 is TAMRAK_OK, while 4, 0
  // or a negative result all become TAMRAK_E_TRANSFER.
  return sent == packet.length ? TAMRAK_OK : TAMRAK_E_TRANSFER;
}

// For commands that leave nothing in the record. What they set is not remembered on the host, so
// StopRead has no value of theirs to put back.
int32_t sendCommand(int32_t index, const packets::Packet& packet) {
  DaqDevice* device = openRecord(index);
  if (device == nullptr) return TAMRAK_E_NOT_OPEN;
  return sendPacket(*device, packet);
}

}  // namespace tamrak

using tamrak::guarded;
using tamrak::openRecord;
using tamrak::sendCommand;
namespace packets = tamrak::packets;

namespace {

// Sends `packet` and then pauses, also when the device is not open: the
// device needs the time after these commands, and callers may rely on it.
int32_t sendAndPause(int32_t index, const packets::Packet& packet, uint32_t ms) {
  const int32_t status = sendCommand(index, packet);
  // The pause uses the backend's clock, as the reader thread does, so a virtual clock accounts for
  // it too. The status is taken before it and returned unchanged.
  tamrak::transport::activeBackend().clock().sleepMs(ms);
  return status;
}

// `packets::range` yields the packet and the full scale that belongs to it, so the device's
// setting and the decoder's scaling come from one choice.
int32_t setRange(int32_t index, packets::Series series, float range) {
  tamrak::DaqDevice* device = openRecord(index);
  if (device == nullptr) return TAMRAK_E_NOT_OPEN;
  const packets::RangeSetting setting = packets::range(series, range);
  const int32_t status = tamrak::sendPacket(*device, setting.packet);
  // Stored only after a complete send; a failed one leaves the decoder on the previous scale.
  // Relaxed order is enough because no other data is published with this value, which the reader
  // thread loads once per transfer.
  if (status == TAMRAK_OK) device->aiFullScale.store(setting.fullScale, std::memory_order_relaxed);
  return status;
}

}  // namespace

extern "C" {

TAMRAK_API int32_t TAMRAK_CALL SetSampleRate(int32_t index, uint32_t rate) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    tamrak::DaqDevice* device = openRecord(index);
    if (device == nullptr) return TAMRAK_E_NOT_OPEN;
    const int32_t status = tamrak::sendPacket(*device, packets::sampleRate(rate));
    // After a failed send both fields keep their old values, so they describe the last rate that
    // was sent in full. A rate of 0 is recorded too; StartRead then sizes its queue and ring
    // preparation for the line rate.
    if (status == TAMRAK_OK) {
      // All 32 bits are kept although only 24 reach the device; StopRead
      // restores exactly what the caller asked for.
      device->sampleRate = rate;
      // StartRead turns this into the transfer length, so a stream already running keeps its
      // length and the new value counts from the next start.
      device->packetsPerTransfer = packets::packetsPerTransfer(rate);
    }
    return status;
  });
}

TAMRAK_API int32_t TAMRAK_CALL SetMarletAiRange(int32_t index, float range) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return setRange(index, packets::Series::Marlet, range); });
}

TAMRAK_API int32_t TAMRAK_CALL SetPenwickAiRange(int32_t index, float range) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return setRange(index, packets::Series::Penwick, range); });
}

TAMRAK_API int32_t TAMRAK_CALL SetChanSel(int32_t index, uint16_t channelMask) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::chanSel(channelMask)); });
}

TAMRAK_API int32_t TAMRAK_CALL SetChanMode(int32_t index, uint8_t mode) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::chanMode(mode)); });
}

// StopRead sends its temporary source 0 with sendPacket and not through this export, which keeps
// the recorded source the caller's own.
TAMRAK_API int32_t TAMRAK_CALL SetTrigSource(int32_t index, uint8_t source) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    tamrak::DaqDevice* device = openRecord(index);
    if (device == nullptr) return TAMRAK_E_NOT_OPEN;
    // Recorded before sending, so it holds the new source even when the
    // transfer fails; StopRead restores this value.
    device->trigSource = source;
    return tamrak::sendPacket(*device, packets::trigSource(source));
  });
}

// The level is not recorded: StopRead raises the soft trigger to 1 and leaves it at 0, whatever
// was set here before.
TAMRAK_API int32_t TAMRAK_CALL SetSoftTrig(int32_t index, uint8_t level) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::softTrig(level)); });
}

TAMRAK_API int32_t TAMRAK_CALL SetTrigEdge(int32_t index, uint8_t edge) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::trigEdge(edge)); });
}

// The 10 ms pause runs on the calling thread and delays the return by that much, also after a
// failed send.
TAMRAK_API int32_t TAMRAK_CALL ClearTrigger(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendAndPause(index, packets::clearTrigger(), 10); });
}

TAMRAK_API int32_t TAMRAK_CALL SetDioOut(int32_t index, uint8_t mask, uint8_t value) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::dioOut(mask, value)); });
}

TAMRAK_API int32_t TAMRAK_CALL TransDioIn(int32_t index, uint8_t enable) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::transDioIn(enable)); });
}

TAMRAK_API int32_t TAMRAK_CALL SetCounter(int32_t index, uint8_t counters, uint8_t value1,
                                          uint8_t value2) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    return sendCommand(index, packets::setCounter(counters, value1, value2));
  });
}

TAMRAK_API int32_t TAMRAK_CALL StartCounter(int32_t index, uint8_t counters, uint8_t run) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::startCounter(counters, run)); });
}

TAMRAK_API int32_t TAMRAK_CALL ClearCounter(int32_t index, uint8_t counters) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::clearCounter(counters)); });
}

TAMRAK_API int32_t TAMRAK_CALL InitDA(int32_t index) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    // Checked up front so that an index that is not open costs one 1 ms pause; going through both
    // sends would cost two.
    if (openRecord(index) == nullptr) {
      tamrak::transport::activeBackend().clock().sleepMs(1);
      return TAMRAK_E_NOT_OPEN;
    }
    // The first packet's outcome is not reported; the second one's is.
    (void)sendAndPause(index, packets::initDaFirst(), 1);
    // Looks the record up again, so a device closed since the first packet gives TAMRAK_E_NOT_OPEN
    // here. If the first send fails and this one succeeds, the caller gets TAMRAK_OK.
    return sendAndPause(index, packets::initDaSecond(), 1);
  });
}

TAMRAK_API int32_t TAMRAK_CALL SetDA(int32_t index, uint8_t channel, float volts) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendAndPause(index, packets::setDa(channel, volts), 1); });
}

// Each call carries one point and one pause, so loading 1000 points spends a second in pauses
// alone.
TAMRAK_API int32_t TAMRAK_CALL SetWavePt(int32_t index, uint8_t channel, float volts) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    return sendAndPause(index, packets::wavePoint(channel, volts), 1);
  });
}

TAMRAK_API int32_t TAMRAK_CALL ClrWavePt(int32_t index, uint8_t channels) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::clearWave(channels)); });
}

TAMRAK_API int32_t TAMRAK_CALL SetWaveSampleRate(int32_t index, uint32_t rate) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER, [&] {
    // Tested before the rate, so a rate of 0 on an index that is not open answers
    // TAMRAK_E_NOT_OPEN, not TAMRAK_E_BAD_ARGUMENT.
    if (openRecord(index) == nullptr) return TAMRAK_E_NOT_OPEN;
    // A rate of 0 has no divisor: refuse it rather than divide by zero.
    if (rate == 0) return TAMRAK_E_BAD_ARGUMENT;
    return sendCommand(index, packets::waveRate(packets::waveDivisor(rate)));
  });
}

TAMRAK_API int32_t TAMRAK_CALL WaveOutput(int32_t index, uint8_t channels) {
  return guarded<int32_t>(TAMRAK_E_TRANSFER,
                          [&] { return sendCommand(index, packets::waveOutput(channels)); });
}

}  // extern "C"
