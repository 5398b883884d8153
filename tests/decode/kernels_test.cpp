// Every variant of the decoder's inner loop this machine can run against the
// scalar reference, bit for bit: codes and volts, every row count a packet
// or its two halves across a ring wrap can give (0..15), full scales from 0
// to infinity and NaN, the extreme codes, destinations at any element
// offset, and nothing written outside the `rows` values of each channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "decode/kernels.h"

namespace {

using tamrak::decoder::chooseStoreRows;
using tamrak::decoder::kKernelChannels;
using tamrak::decoder::kKernelRowBytes;
using tamrak::decoder::StoreRowsFn;
using tamrak::decoder::storeRowsScalar;
using tamrak::decoder::StoreRowsVariant;
using tamrak::decoder::storeRowsVariants;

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

std::vector<StoreRowsVariant> fastVariants() {
  int count = 0;
  const StoreRowsVariant* list = storeRowsVariants(count);
  return {list + 1, list + count};  // all but the reference
}

// Runs `fn` and the reference over the same rows and compares every element
// of both destination blocks, sentinels included.
void expectSameAsScalar(StoreRowsFn fn, const std::vector<uint8_t>& rowsBytes, int rows, int offset,
                        float scale, const std::string& what) {
  Destinations want(offset);
  Destinations got(offset);
  const uint8_t* src = rowsBytes.empty() ? nullptr : rowsBytes.data();
  storeRowsScalar(src, rows, want.codePtr, want.voltPtr, scale);
  fn(src, rows, got.codePtr, got.voltPtr, scale);
  for (size_t i = 0; i < want.codes.size(); ++i) {
    ASSERT_EQ(want.codes[i], got.codes[i]) << what << ", code element " << i;
    ASSERT_EQ(bitsOf(want.volts[i]), bitsOf(got.volts[i])) << what << ", volt element " << i;
  }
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
  storeRowsScalar(row.data(), 1, d.codePtr, d.voltPtr, scaleFor(10.0f));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(d.codePtr[c][0], codes[c]) << "channel " << c;
    EXPECT_EQ(d.voltPtr[c][0], volts[c]) << "channel " << c;
  }
  EXPECT_EQ(d.codePtr[4][0], 0);
  EXPECT_EQ(static_cast<uint16_t>(d.codePtr[0][1]), kCodeSentinel);
}

TEST(DecodeKernels, EveryVariantMatchesTheReferenceForEveryRowCountScaleAndOffset) {
  const auto variants = fastVariants();
  if (variants.empty()) GTEST_SKIP() << "this build has only the scalar variant";
  std::mt19937 rng(15);
  for (const StoreRowsVariant& v : variants) {
    for (int rows = 0; rows <= kMaxRows; ++rows) {
      for (float fullScale : kFullScales) {
        for (int offset = 0; offset < 8; ++offset) {
          std::vector<uint8_t> bytes = randomRows(rng, rows);
          // The extreme codes and their neighbours somewhere in every run.
          if (rows > 0) {
            putCode(bytes, 0, 0, -32768);
            putCode(bytes, rows - 1, 15, 32767);
            putCode(bytes, rows / 2, 7, -1);
            putCode(bytes, rows / 2, 8, 0);
          }
          expectSameAsScalar(v.fn, bytes, rows, offset, scaleFor(fullScale),
                             std::string(v.name) + ", rows " + std::to_string(rows) + ", full scale " +
                                 std::to_string(fullScale) + ", offset " + std::to_string(offset));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(DecodeKernels, EveryVariantMatchesTheReferenceOverEveryCode) {
  // All 65,536 codes, 15 rows x 16 channels at a time.
  const auto variants = fastVariants();
  if (variants.empty()) GTEST_SKIP() << "this build has only the scalar variant";
  for (const StoreRowsVariant& v : variants) {
    for (float fullScale : {10.0f, 0.1f, 1e-30f}) {
      for (int first = 0; first < 65536; first += kMaxRows * kKernelChannels) {
        std::vector<uint8_t> bytes(static_cast<size_t>(kMaxRows) * kKernelRowBytes);
        for (int i = 0; i < kMaxRows * kKernelChannels; ++i) {
          putCode(bytes, i / kKernelChannels, i % kKernelChannels,
                  static_cast<int16_t>((first + i) & 0xFFFF));
        }
        expectSameAsScalar(v.fn, bytes, kMaxRows, 3, scaleFor(fullScale),
                           std::string(v.name) + ", codes from " + std::to_string(first));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A small ring and a random run of 64-packet transfers stored as the decoder
// stores them: each packet's 15 rows in one call, two calls where the ring
// wraps. Every variant's rings end equal to the reference's.
TEST(DecodeKernels, RandomTransfersAcrossRingWrapsGiveTheReferenceRings) {
  const auto variants = fastVariants();
  if (variants.empty()) GTEST_SKIP() << "this build has only the scalar variant";
  constexpr int kRing = 997;  // prime: the wrap falls at every row of a packet
  constexpr int kPackets = 64;
  constexpr int kPacketBytes = 512;
  std::mt19937 rng(9);
  for (const StoreRowsVariant& v : variants) {
    std::vector<int16_t> codesWant(static_cast<size_t>(kKernelChannels) * kRing, 0);
    std::vector<float> voltsWant(codesWant.size(), 0.0f);
    std::vector<int16_t> codesGot(codesWant.size(), 0);
    std::vector<float> voltsGot(codesWant.size(), 0.0f);
    auto store = [&](StoreRowsFn fn, std::vector<int16_t>& codes, std::vector<float>& volts, int pos,
                     const uint8_t* src, int rows, float scale) {
      int16_t* cp[kKernelChannels];
      float* vp[kKernelChannels];
      for (int c = 0; c < kKernelChannels; ++c) {
        cp[c] = codes.data() + static_cast<size_t>(c) * kRing + pos;
        vp[c] = volts.data() + static_cast<size_t>(c) * kRing + pos;
      }
      fn(src, rows, cp, vp, scale);
    };
    int pos = 0;
    for (int t = 0; t < 50; ++t) {
      std::vector<uint8_t> transfer(static_cast<size_t>(kPackets) * kPacketBytes);
      for (uint8_t& b : transfer) b = static_cast<uint8_t>(rng());
      const float scale = scaleFor(kFullScales[static_cast<size_t>(t) % std::size(kFullScales)]);
      for (int p = 0; p < kPackets; ++p) {
        const uint8_t* src = transfer.data() + static_cast<size_t>(p) * kPacketBytes + kKernelRowBytes;
        const int room = kRing - pos;
        const int first = room < kMaxRows ? room : kMaxRows;
        const StoreRowsFn reference = storeRowsScalar;
        for (auto [fn, codes, volts] :
             {std::tuple{reference, &codesWant, &voltsWant}, std::tuple{v.fn, &codesGot, &voltsGot}}) {
          store(fn, *codes, *volts, pos, src, first, scale);
          if (first < kMaxRows) {
            store(fn, *codes, *volts, 0, src + kKernelRowBytes * first, kMaxRows - first, scale);
          }
        }
        pos = (pos + kMaxRows) % kRing;
      }
      ASSERT_EQ(codesWant, codesGot) << v.name << ", transfer " << t;
      for (size_t i = 0; i < voltsWant.size(); ++i) {
        ASSERT_EQ(bitsOf(voltsWant[i]), bitsOf(voltsGot[i]))
            << v.name << ", transfer " << t << ", element " << i;
      }
    }
  }
}

TEST(DecodeKernels, ChoiceByNameTakesOnlyWhatThisMachineRuns) {
  int count = 0;
  const StoreRowsVariant* list = storeRowsVariants(count);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(list[0].name, "scalar");
  EXPECT_EQ(list[0].fn, &storeRowsScalar);
  const StoreRowsVariant& fastest = list[count - 1];
  for (int i = 0; i < count; ++i) EXPECT_EQ(chooseStoreRows(list[i].name).fn, list[i].fn) << list[i].name;
  for (const char* other : {static_cast<const char*>(nullptr), "", "auto", "AVX2", "avx512", "scalar "}) {
    EXPECT_EQ(chooseStoreRows(other).fn, fastest.fn) << (other ? other : "(none)");
  }
  // A name this machine cannot run never gives that variant.
  bool hasAvx2 = false;
  for (int i = 0; i < count; ++i) hasAvx2 = hasAvx2 || std::string(list[i].name) == "avx2";
  if (!hasAvx2) {
    EXPECT_STRNE(chooseStoreRows("avx2").name, "avx2");
  }
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_GE(count, 2) << "x86-64 always has SSE2";
#endif
}

}  // namespace
