// The configuration and output commands: one command packet each (InitDA
// two), sent with one synchronous transfer on the command endpoint. No reply
// is read and nothing is retried.
//
// Two levels: the functions on a DeviceRecord& send to an open record (the
// acquisition engine uses them for StopRead's restore sequence); the ones on
// an index resolve the slot first and answer TAMRAK_E_NOT_OPEN when it is not
// open (the exports call these).
#pragma once

#include <cstdint>

#include "core/device.h"
#include "core/packets.h"

namespace tamrak::core {

// One synchronous transfer of exactly the packet's length on the command
// endpoint: TAMRAK_OK, or TAMRAK_E_TRANSFER if it failed or was short.
// Holds the record's commandLock for the transfer.
int32_t sendPacket(DeviceRecord& device, const packets::Packet& packet);

// On an open record. The rate and trigger source are recorded with the
// packet that sets them, under commandLock, and the resend functions send
// them as last set, so that StopRead restores what the caller set last,
// whatever thread set it.
int32_t setSampleRate(DeviceRecord& device, uint32_t rate);
int32_t setTrigSource(DeviceRecord& device, uint8_t source);
int32_t resendSampleRate(DeviceRecord& device);
int32_t resendTrigSource(DeviceRecord& device);
int32_t setSoftTrig(DeviceRecord& device, uint8_t level);
int32_t clearTrigger(DeviceRecord& device);

// On a device index.
int32_t setSampleRate(int32_t index, uint32_t rate);
int32_t setMarletAiRange(int32_t index, float range);
int32_t setPenwickAiRange(int32_t index, float range);
int32_t setChanSel(int32_t index, uint16_t channelMask);
int32_t setChanMode(int32_t index, uint8_t mode);
int32_t setTrigSource(int32_t index, uint8_t source);
int32_t setSoftTrig(int32_t index, uint8_t level);
int32_t setTrigEdge(int32_t index, uint8_t edge);
int32_t clearTrigger(int32_t index);
int32_t setDioOut(int32_t index, uint8_t mask, uint8_t value);
int32_t transDioIn(int32_t index, uint8_t enable);
int32_t setCounter(int32_t index, uint8_t counters, uint8_t value1, uint8_t value2);
int32_t startCounter(int32_t index, uint8_t counters, uint8_t run);
int32_t clearCounter(int32_t index, uint8_t counters);
int32_t initDa(int32_t index);
int32_t setDa(int32_t index, uint8_t channel, float volts);
int32_t setWavePt(int32_t index, uint8_t channel, float volts);
int32_t clrWavePt(int32_t index, uint8_t channels);
int32_t setWaveSampleRate(int32_t index, uint32_t rate);
int32_t waveOutput(int32_t index, uint8_t channels);

}  // namespace tamrak::core
