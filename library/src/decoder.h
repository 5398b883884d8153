// Stream decoding: completed bulk IN transfers into the device's rings.
//
// The data packet format lives here. A packet is 512 bytes, read as 16 rows
// of 32 bytes: row 0 is the header, rows 1 to 15 carry one sample of each of
// the 16 analog channels, big-endian signed 16-bit codes. Header bytes: 6 the
// sample flag (rows are taken only when it is exactly 1), 10 the digital-input
// byte, 11..26 the four counters, big-endian 32-bit. A transfer shorter than
// one packet is read as a 64-byte packet: the header and one sample row.
//
// Pure code over bytes and the record: no USB, no clock, and no lock but
// ringLock, taken once per decoded transfer (see decodeTransfer).
#pragma once

#include <cstdint>

#include "device.h"

namespace tamrak::decoder {

inline constexpr int kPacketBytes = 512;
inline constexpr int kRowBytes = 32;
inline constexpr int kRowsPerPacket = 15;
inline constexpr int kHeaderBytes = 32;
inline constexpr int kShortPacketBytes = 64;
inline constexpr int kSampleFlagOffset = 6;
inline constexpr uint8_t kSampleFlag = 1;
inline constexpr int kDigitalInOffset = 10;
inline constexpr int kCounterOffset = 11;  // counter k at 11 + 4k, big-endian
inline constexpr int kCounters = 4;
// Volts per code for a full scale of 1 V.
inline constexpr double kCodeScale = 1.0 / 32768.0;

struct DecodeResult {
  uint32_t rows = 0;         // rows stored
  uint32_t overwritten = 0;  // of those, rows stored over unread rows
};

// Decodes one completed transfer of `bytes` bytes at `data` into the
// record's rings at `writePos` (advanced, wrapping at kRingRows), refreshes
// digitalIn and counterValues from every packet's header, and takes the
// stored rows off freeRows. Called by the device's reader only.
//
//   bytes >= 512: bytes / 512 packets; a shorter remainder is ignored.
//   64 <= bytes < 512: one short packet (header, one row from bytes 32..63).
//   32 <= bytes < 64: header only; the row is incomplete and not stored.
//   bytes < 32: nothing; such a transfer carries no complete field.
//
// Rows are stored first, then freeRows falls by min(freeRows, rows) in one
// step holding ringLock, so a reader never counts a row whose 16 values are
// not all stored. When the rings are full the newest rows overwrite the
// oldest unread ones and readPos is not moved (counted in `overwritten`).
DecodeResult decodeTransfer(DaqDevice& device, uint32_t& writePos, const uint8_t* data,
                            int32_t bytes);

// The reader's entry: transfer slot `transferSlot` of the record, whose
// received byte count the reader stored in the slot's first four bytes (host
// order), over bytes 0..3 of the first packet, which are not part of any
// field the decoder reads.
DecodeResult decodeSlot(DaqDevice& device, uint32_t& writePos, int transferSlot);

}  // namespace tamrak::decoder
