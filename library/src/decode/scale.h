// Codes into volts on the way out of the rings: code * 2^-15 * full scale,
// rounded once to float, with the vectorised kernels decodeKernels() chose.
#pragma once

#include <cstdint>

namespace tamrak::decoder {

struct KernelVariant;

// out[i] = float(double(codes[i]) * 2^-15 * fullScale) for i < n.
void scaleCodes(const int16_t* codes, uint32_t n, float* out, float fullScale);
// The same with the given kernels, for tests and benchmarks.
void scaleCodesWith(const KernelVariant& kernels, const int16_t* codes, uint32_t n, float* out,
                    float fullScale);

}  // namespace tamrak::decoder
