// The choice of the decoder's inner loop: the fastest variant this CPU runs,
// unless TAMRAK_DECODER names another one (for tests and benchmarks).
#include <cstdlib>
#include <cstring>

#include "decode/kernels.h"

namespace tamrak::decoder {
namespace {

struct Variants {
  StoreRowsVariant list[3];
  int count = 0;
};

Variants probe() {
  Variants v;
  v.list[v.count++] = {"scalar", storeRowsScalar};
#if defined(TAMRAK_DECODE_X86_64)
  // SSE2 is part of x86-64 itself.
  v.list[v.count++] = {"sse2", storeRowsSse2};
#if defined(TAMRAK_DECODE_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) v.list[v.count++] = {"avx2", storeRowsAvx2};
#endif
#endif
  return v;
}

const Variants& variants() {
  static const Variants v = probe();
  return v;
}

}  // namespace

const StoreRowsVariant* storeRowsVariants(int& count) {
  const Variants& v = variants();
  count = v.count;
  return v.list;
}

const StoreRowsVariant& chooseStoreRows(const char* choice) {
  const Variants& v = variants();
  if (choice != nullptr) {
    for (int i = 0; i < v.count; ++i) {
      if (std::strcmp(choice, v.list[i].name) == 0) return v.list[i];
    }
  }
  return v.list[v.count - 1];
}

namespace {
const StoreRowsVariant& chosen() {
  static const StoreRowsVariant& c = chooseStoreRows(std::getenv("TAMRAK_DECODER"));
  return c;
}
}  // namespace

StoreRowsFn storeRowsKernel() { return chosen().fn; }

const char* storeRowsKernelName() { return chosen().name; }

}  // namespace tamrak::decoder
