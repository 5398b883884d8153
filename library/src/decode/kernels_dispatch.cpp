// The choice of the decoder's inner loops: the fastest variant this CPU runs,
// unless TAMRAK_DECODER names another one (for tests and benchmarks).
//
// "Fastest" is timed, not assumed from the instruction set: under an
// emulator (a QEMU guest without KVM) the AVX2 loops run slower than the
// SSE2 ones, and there the decode is the reader's largest cost.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/environment.h"
#include "decode/kernels.h"

namespace tamrak::decoder {
namespace {

struct Variants {
  KernelVariant list[3];
  int count = 0;
};

Variants probe() {
  Variants v;
  v.list[v.count++] = {"scalar", transposeRowsScalar, scaleCodesScalar};
#if defined(TAMRAK_DECODE_X86_64)
  // SSE2 is part of x86-64 itself.
  v.list[v.count++] = {"sse2", transposeRowsSse2, scaleCodesSse2};
#if defined(TAMRAK_DECODE_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    v.list[v.count++] = {"avx2", transposeRowsAvx2, scaleCodesAvx2};
  }
#endif
#endif
  return v;
}

const Variants& variants() {
  static const Variants v = probe();
  return v;
}

// Nanoseconds for the best of a few decodes of one full transfer (64
// packets) through `k`: well under a millisecond per variant natively.
int64_t timeOneTransfer(const KernelVariant& k) {
  constexpr int kPackets = 64, kRowsEach = 15, kRowBytes = 32, kPacketBytes = 512;
  constexpr uint32_t kStride = kPackets * kRowsEach;
  std::vector<uint8_t> bytes(kPackets * kPacketBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  const uint8_t* rows[kPackets];
  for (int p = 0; p < kPackets; ++p) rows[p] = bytes.data() + p * kPacketBytes + kRowBytes;
  std::vector<int16_t> codes(kKernelChannels * kStride);
  std::vector<float> volts(kKernelChannels * kStride);
  int64_t best = INT64_MAX;
  for (int round = 0; round < 5; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    k.transposeRows(rows, kPackets, kRowsEach, codes.data(), kStride);
    for (int c = 0; c < kKernelChannels; ++c) {
      k.scaleCodes(codes.data() + c * kStride, kStride, volts.data() + c * kStride, 3.0517578e-4f);
    }
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    if (ns < best) best = ns;
  }
  return best;
}

// The quickest of the vector variants (the scalar reference only where it is
// the only one), timed once per process. The widest variant stays unless an
// earlier one is clearly quicker, so that timing noise between near-equal
// variants does not decide.
const KernelVariant& timedFastest() {
  static const KernelVariant& chosen = [&]() -> const KernelVariant& {
    const Variants& v = variants();
    int best = v.count - 1;
    if (v.count <= 2) return v.list[best];
    int64_t bestNs = timeOneTransfer(v.list[best]);
    for (int i = v.count - 2; i >= 1; --i) {
      const int64_t ns = timeOneTransfer(v.list[i]);
      if (ns * 10 < bestNs * 9) {
        best = i;
        bestNs = ns;
      }
    }
    return v.list[best];
  }();
  return chosen;
}

}  // namespace

const KernelVariant* kernelVariants(int& count) {
  const Variants& v = variants();
  count = v.count;
  return v.list;
}

const KernelVariant& chooseKernels(const char* choice) {
  const Variants& v = variants();
  if (choice != nullptr) {
    for (int i = 0; i < v.count; ++i) {
      if (std::strcmp(choice, v.list[i].name) == 0) return v.list[i];
    }
  }
  return timedFastest();
}

const KernelVariant& decodeKernels() {
  static const KernelVariant& c = chooseKernels(env::value(env::Switch::Decoder));
  return c;
}

}  // namespace tamrak::decoder
