// Every variant of the decoder's inner loops this machine can run against the
// scalar references, bit for bit: codes and volts, every code, full scales
// from 0 to infinity and NaN, runs at any element offset, and nothing written
// outside the values each call is given. Then the library's whole decode
// with each variant's kernels against the per-packet reference
// (tests/support/reference_rows.h) over random transfers into a small ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ring/sample_ring.h"
#include "decode/decoder.h"
#include "decode/kernels.h"
#include "reference_rows.h"

namespace {

using tamrak::decoder::chooseKernels;
using tamrak::decoder::KernelVariant;
using tamrak::decoder::kernelVariants;
using tamrak::decoder::kKernelChannels;
using tamrak::decoder::kKernelRowBytes;
using tamrak::decoder::scaleCodesScalar;
using tamrak::decoder::transposeRowsScalar;
using tamrak::testing::referenceStoreRows;

constexpr int kMaxRows = 15;
constexpr int kGuard = 16;  // sentinel elements on each side of a destination
constexpr uint16_t kCodeSentinel = 0xA5A5;
constexpr uint32_t kVoltSentinel = 0x7FA5A5A5;  // a NaN no product gives

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float scaleFor(float fullScale) { return fullScale * 0x1p-15f; }

// Per channel: kGuard sentinels, the destination (at `offset` elements into
// a window of kMaxRows + 8), kGuard sentinels. Channels lie side by side in
// one block, like nothing in the library but the worst case for overreach.
struct Destinations {
  explicit Destinations(int at) {
    codes.assign(static_cast<size_t>(kKernelChannels) * kStride, static_cast<int16_t>(kCodeSentinel));
    volts.resize(static_cast<size_t>(kKernelChannels) * kStride);
    for (float& v : volts) std::memcpy(&v, &kVoltSentinel, sizeof v);
    for (int c = 0; c < kKernelChannels; ++c) {
      codePtr[c] = codes.data() + static_cast<size_t>(c) * kStride + kGuard + at;
      voltPtr[c] = volts.data() + static_cast<size_t>(c) * kStride + kGuard + at;
    }
  }
  static constexpr int kStride = kGuard + kMaxRows + 8 + kGuard;
  std::vector<int16_t> codes;
  std::vector<float> volts;
  int16_t* codePtr[kKernelChannels];
  float* voltPtr[kKernelChannels];
};

// Rows of random codes in a buffer that ends right after the last row, so
// that a read past the rows given is caught by AddressSanitizer.
std::vector<uint8_t> randomRows(std::mt19937& rng, int rows) {
  std::vector<uint8_t> bytes(static_cast<size_t>(rows) * kKernelRowBytes);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void putCode(std::vector<uint8_t>& bytes, int row, int channel, int16_t code) {
  const auto u = static_cast<uint16_t>(code);
  bytes[static_cast<size_t>(row) * kKernelRowBytes + 2 * channel] = static_cast<uint8_t>(u >> 8);
  bytes[static_cast<size_t>(row) * kKernelRowBytes + 2 * channel + 1] = static_cast<uint8_t>(u);
}

std::vector<KernelVariant> fastVariants() {
  int count = 0;
  const KernelVariant* list = kernelVariants(count);
  return {list + 1, list + count};  // all but the reference
}

std::vector<KernelVariant> allVariants() {
  int count = 0;
  const KernelVariant* list = kernelVariants(count);
  return {list, list + count};
}

const float kFullScales[] = {0.0f,
                             -0.0f,
                             0.1f,
                             -0.1f,
                             1.0f,
                             2.5f,
                             5.0f,
                             10.0f,
                             -10.0f,
                             10.24f,
                             24.576f,
                             1e-30f,
                             -1e-30f,
                             1e-38f,  // products below the normal range
                             3.0e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};

TEST(DecodeKernels, ReferenceGivesCodesAndVoltsOfTheBigEndianBytes) {
  // 0x4000, 0x8000, 0x7FFF, 0xFFFF on channels 0..3 of one row, full scale 10.
  std::vector<uint8_t> row(kKernelRowBytes, 0);
  const int16_t codes[] = {0x4000, -32768, 32767, -1};
  const float volts[] = {5.0f, -10.0f, 9.99969482421875f, -0.00030517578125f};
  for (int c = 0; c < 4; ++c) putCode(row, 0, c, codes[c]);
  Destinations d(0);
  referenceStoreRows(row.data(), 1, d.codePtr, d.voltPtr, scaleFor(10.0f));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(d.codePtr[c][0], codes[c]) << "channel " << c;
    EXPECT_EQ(d.voltPtr[c][0], volts[c]) << "channel " << c;
  }
  EXPECT_EQ(d.codePtr[4][0], 0);
  EXPECT_EQ(static_cast<uint16_t>(d.codePtr[0][1]), kCodeSentinel);
}

TEST(DecodeKernels, EveryVariantMatchesTheReferenceOverEveryCode) {
  // All 65,536 codes, one packet of 15 rows x 16 channels at a time, through
  // both passes (transpose, then each channel's run scaled) against the
  // per-packet reference, sentinels included.
  const auto variants = fastVariants();
  if (variants.empty()) GTEST_SKIP() << "this build has only the scalar variant";
  for (const KernelVariant& v : variants) {
    for (float fullScale : {10.0f, 0.1f, 1e-30f}) {
      for (int first = 0; first < 65536; first += kMaxRows * kKernelChannels) {
        std::vector<uint8_t> bytes(static_cast<size_t>(kMaxRows) * kKernelRowBytes);
        for (int i = 0; i < kMaxRows * kKernelChannels; ++i) {
          putCode(bytes, i / kKernelChannels, i % kKernelChannels,
                  static_cast<int16_t>((first + i) & 0xFFFF));
        }
        Destinations want(3);
        Destinations got(3);
        referenceStoreRows(bytes.data(), kMaxRows, want.codePtr, want.voltPtr, scaleFor(fullScale));
        const uint8_t* rows[] = {bytes.data()};
        std::vector<int16_t> scratch(static_cast<size_t>(kKernelChannels) * kMaxRows);
        v.transposeRows(rows, 1, kMaxRows, scratch.data(), kMaxRows);
        for (int c = 0; c < kKernelChannels; ++c) {
          const int16_t* run = scratch.data() + static_cast<size_t>(c) * kMaxRows;
          std::memcpy(got.codePtr[c], run, kMaxRows * sizeof(int16_t));
          v.scaleCodes(run, kMaxRows, got.voltPtr[c], scaleFor(fullScale));
        }
        for (size_t i = 0; i < want.codes.size(); ++i) {
          ASSERT_EQ(want.codes[i], got.codes[i])
              << v.name << ", codes from " << first << ", code element " << i;
          ASSERT_EQ(bitsOf(want.volts[i]), bitsOf(got.volts[i]))
              << v.name << ", codes from " << first << ", volt element " << i;
        }
      }
    }
  }
}

// The two passes of a transfer-level decode, each against its reference:
// the transpose for every packet count and both packet shapes (15 rows, and
// a short packet's one), into channel runs with guard codes around them;
// the scaling for every run length up to a few blocks past the vector width,
// at every element offset, for every full scale.
TEST(DecodeKernels, EveryVariantTransposesAndScalesLikeTheReference) {
  const auto variants = fastVariants();
  if (variants.empty()) GTEST_SKIP() << "this build has only the scalar variant";
  std::mt19937 rng(31);
  for (const KernelVariant& v : variants) {
    for (int rowsEach : {1, kMaxRows}) {
      for (int count : {0, 1, 2, 3, 7, 128}) {
        // Each packet's rows in a buffer of their own, ending at the last row.
        std::vector<std::vector<uint8_t>> packets;
        std::vector<const uint8_t*> rows;
        for (int p = 0; p < count; ++p) packets.push_back(randomRows(rng, rowsEach));
        for (const auto& packet : packets) rows.push_back(packet.data());
        const uint32_t runRows = static_cast<uint32_t>(count * rowsEach);
        const uint32_t stride = runRows + 2 * kGuard;
        std::vector<int16_t> want(static_cast<size_t>(kKernelChannels) * stride,
                                  static_cast<int16_t>(kCodeSentinel));
        std::vector<int16_t> got = want;
        transposeRowsScalar(rows.data(), count, rowsEach, want.data() + kGuard, stride);
        v.transposeRows(rows.data(), count, rowsEach, got.data() + kGuard, stride);
        ASSERT_EQ(want, got) << v.name << ", " << count << " packets of " << rowsEach << " rows";
        if (count > 0) {
          ASSERT_EQ(want[kGuard], static_cast<int16_t>(packets[0][0] << 8 | packets[0][1]))
              << "channel 0, row 0";
        }
      }
    }
    for (float fullScale : kFullScales) {
      for (uint32_t n = 0; n <= 40; ++n) {
        for (int offset = 0; offset < 8; ++offset) {
          std::vector<int16_t> codes(n);
          for (int16_t& code : codes) code = static_cast<int16_t>(rng());
          if (n > 0) codes[0] = -32768;
          if (n > 1) codes[n - 1] = 32767;
          std::vector<float> want(n + 2 * kGuard + 8);
          for (float& f : want) std::memcpy(&f, &kVoltSentinel, sizeof f);
          std::vector<float> got = want;
          scaleCodesScalar(codes.data(), n, want.data() + kGuard + offset, scaleFor(fullScale));
          v.scaleCodes(codes.data(), n, got.data() + kGuard + offset, scaleFor(fullScale));
          for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(bitsOf(want[i]), bitsOf(got[i]))
                << v.name << ", " << n << " codes, full scale " << fullScale << ", offset " << offset
                << ", element " << i;
          }
        }
      }
    }
  }
}

// More full scales whose float scale factor rounds (see below).
const float kTinyFullScales[] = {1e-35f, -3e-36f};

// Where full scale x 2^-15 is no exact float, the decode takes the double
// product code x 2^-15 x full scale, rounded once, rather than the float one.
bool floatScaleRounds(float fullScale) {
  return std::isfinite(fullScale) && double{scaleFor(fullScale)} != double{fullScale} * 0x1p-15;
}

// A small ring and a random run of transfers of every shape (1 to 128
// packets, unflagged packets among them, remainders; short transfers with
// one row or none), stored two ways: by the per-packet reference one packet
// at a time, two calls where the ring wraps; and by the library's decode
// with each variant's kernels into a sample ring. Both end bit for bit
// equal after every transfer. The ring is prime, so the wrap falls at every
// row of a packet; the test checks that it did.
TEST(DecodeKernels, RandomTransfersAcrossRingWrapsGiveTheReferenceRings) {
  constexpr uint32_t kRing = 997;
  constexpr int kPacketBytes = tamrak::decoder::kPacketBytes;
  std::vector<float> fullScales(std::begin(kFullScales), std::end(kFullScales));
  fullScales.insert(fullScales.end(), std::begin(kTinyFullScales), std::end(kTinyFullScales));
  std::mt19937 rng(9);
  for (const KernelVariant& v : allVariants()) {
    const size_t places = static_cast<size_t>(kKernelChannels) * kRing;
    std::vector<int16_t> codesWant(places, 0);
    std::vector<float> voltsWant(places, 0.0f);
    auto ring = std::make_unique<tamrak::ring::SampleRingOf<kRing>>();
    // The ring's places start as zeros, like the references'.
    ring->store(kRing, 1.0f, [](uint32_t, uint32_t count, int16_t* const* codes) {
      for (int c = 0; c < kKernelChannels; ++c) std::fill_n(codes[c], count, int16_t{0});
    });
    ring->reset();
    auto scratch = std::make_unique<tamrak::decoder::DecodeScratch>();
    tamrak::decoder::HeaderSnapshot snapshot;
    // `tiny`: the double product, for the full scales whose float scale
    // factor rounds.
    auto store = [&](bool tiny, std::vector<int16_t>& codes, std::vector<float>& volts, uint32_t pos,
                     const uint8_t* src, int rows, float fullScale) {
      int16_t* cp[kKernelChannels];
      float* vp[kKernelChannels];
      for (int c = 0; c < kKernelChannels; ++c) {
        cp[c] = codes.data() + static_cast<size_t>(c) * kRing + pos;
        vp[c] = volts.data() + static_cast<size_t>(c) * kRing + pos;
      }
      if (!tiny) {
        referenceStoreRows(src, rows, cp, vp, scaleFor(fullScale));
        return;
      }
      referenceStoreRows(src, rows, cp, vp, 1.0f);
      for (int c = 0; c < kKernelChannels; ++c) {
        for (int r = 0; r < rows; ++r) vp[c][r] = static_cast<float>(cp[c][r] * 0x1p-15 * double{fullScale});
      }
    };
    std::vector<bool> wrapAt(kMaxRows, false);  // rows of a packet where the ring wrapped
    uint32_t pos = 0;
    for (int t = 0; t < 300; ++t) {
      // A quarter of the transfers short (0..511 bytes), the others whole
      // packets, some with a remainder.
      int32_t bytes;
      if (rng() % 4 == 0) {
        bytes = static_cast<int32_t>(rng() % kPacketBytes);
      } else {
        bytes = static_cast<int32_t>(1 + rng() % 128) * kPacketBytes;
        if (rng() % 4 == 0) bytes += static_cast<int32_t>(rng() % kPacketBytes);
      }
      // Exactly the bytes received, so that AddressSanitizer sees a read past them.
      std::vector<uint8_t> transfer(static_cast<size_t>(bytes));
      for (uint8_t& b : transfer) b = static_cast<uint8_t>(rng());
      const int packets = bytes >= kPacketBytes ? bytes / kPacketBytes : (bytes > 6 ? 1 : 0);
      for (int p = 0; p < packets; ++p) {
        uint8_t& flag = transfer[static_cast<size_t>(p) * kPacketBytes + 6];
        flag = rng() % 5 == 0 ? static_cast<uint8_t>(2 + rng() % 254) : uint8_t{1};
      }
      const float fullScale = fullScales[static_cast<size_t>(t) % fullScales.size()];
      const bool tiny = floatScaleRounds(fullScale);

      // The rows that count: 15 from each flagged packet, or a short
      // transfer's one row when it holds the row whole.
      const int rowsEach = bytes >= kPacketBytes ? kMaxRows : 1;
      std::vector<const uint8_t*> rows;
      for (int p = 0; p < packets; ++p) {
        const uint8_t* packet = transfer.data() + static_cast<size_t>(p) * kPacketBytes;
        if (packet[6] == 1 && (rowsEach == kMaxRows || bytes >= 2 * kKernelRowBytes)) {
          rows.push_back(packet + kKernelRowBytes);
        }
      }
      for (const uint8_t* src : rows) {
        const uint32_t first = std::min<uint32_t>(kRing - pos, static_cast<uint32_t>(rowsEach));
        if (first < static_cast<uint32_t>(rowsEach)) wrapAt[first] = true;
        if (pos + first == kRing && first == static_cast<uint32_t>(rowsEach)) wrapAt[0] = true;
        store(tiny, codesWant, voltsWant, pos, src, static_cast<int>(first), fullScale);
        if (first < static_cast<uint32_t>(rowsEach)) {
          store(tiny, codesWant, voltsWant, 0, src + kKernelRowBytes * first,
                rowsEach - static_cast<int>(first), fullScale);
        }
        pos = (pos + static_cast<uint32_t>(rowsEach)) % kRing;
      }
      const tamrak::decoder::DecodeResult result = tamrak::decoder::decodeTransferWith(
          v, transfer.data(), bytes, fullScale, *ring, snapshot, *scratch);
      const std::string what = std::string(v.name) + ", transfer " + std::to_string(t) + " of " +
                               std::to_string(bytes) + " bytes, full scale " + std::to_string(fullScale);
      ASSERT_EQ(result.rows, rows.size() * static_cast<size_t>(rowsEach)) << what;
      ASSERT_EQ(ring->writePos(), pos) << what;
      for (size_t i = 0; i < places; ++i) {
        const int c = static_cast<int>(i / kRing);
        const uint32_t row = static_cast<uint32_t>(i % kRing);
        ASSERT_EQ(codesWant[i], ring->codeAt(c, row)) << what << ", decode, channel " << c << " row " << row;
        ASSERT_EQ(bitsOf(voltsWant[i]), bitsOf(ring->voltAt(c, row)))
            << what << ", decode, channel " << c << " row " << row;
      }
    }
    for (int r = 0; r < kMaxRows; ++r) EXPECT_TRUE(wrapAt[static_cast<size_t>(r)]) << "no wrap at row " << r;
  }
}

TEST(DecodeKernels, ChoiceByNameTakesOnlyWhatThisMachineRuns) {
  int count = 0;
  const KernelVariant* list = kernelVariants(count);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(list[0].name, "scalar");
  EXPECT_EQ(list[0].transposeRows, &transposeRowsScalar);
  // No name, or one this machine does not run: the timed choice, the same
  // every time, and a vector variant wherever there is one.
  const KernelVariant& fastest = chooseKernels(nullptr);
  if (count >= 2) {
    EXPECT_STRNE(fastest.name, "scalar");
  }
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(chooseKernels(list[i].name).transposeRows, list[i].transposeRows) << list[i].name;
  for (const char* other : {static_cast<const char*>(nullptr), "", "auto", "AVX2", "avx512", "scalar "}) {
    EXPECT_EQ(chooseKernels(other).transposeRows, fastest.transposeRows) << (other ? other : "(none)");
  }
  // A name this machine cannot run never gives that variant.
  bool hasAvx2 = false;
  for (int i = 0; i < count; ++i) hasAvx2 = hasAvx2 || std::string(list[i].name) == "avx2";
  if (!hasAvx2) {
    EXPECT_STRNE(chooseKernels("avx2").name, "avx2");
  }
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_GE(count, 2) << "x86-64 always has SSE2";
#endif
}

}  // namespace
