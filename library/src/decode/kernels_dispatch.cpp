// The choice of the decoder's inner loops: the fastest variant this CPU runs,
// unless TAMRAK_DECODER names another one (for tests and benchmarks).
#include <cstdlib>
#include <cstring>

#include "decode/kernels.h"

namespace tamrak::decoder {
namespace {

struct Variants {
  KernelVariant list[3];
  int count = 0;
};

Variants probe() {
  Variants v;
  v.list[v.count++] = {"scalar", storeRowsScalar, transposeRowsScalar, scaleCodesScalar};
#if defined(TAMRAK_DECODE_X86_64)
  // SSE2 is part of x86-64 itself.
  v.list[v.count++] = {"sse2", storeRowsSse2, transposeRowsSse2, scaleCodesSse2};
#if defined(TAMRAK_DECODE_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    v.list[v.count++] = {"avx2", storeRowsAvx2, transposeRowsAvx2, scaleCodesAvx2};
  }
#endif
#endif
  return v;
}

const Variants& variants() {
  static const Variants v = probe();
  return v;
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
  return v.list[v.count - 1];
}

const KernelVariant& decodeKernels() {
  static const KernelVariant& c = chooseKernels(std::getenv("TAMRAK_DECODER"));
  return c;
}

}  // namespace tamrak::decoder
