// The functions that report rather than act: GetAcqStatus, GetStatusText,
// GetDeviceIds (core/status.cpp).
#pragma once

#include <cstdint>

#include "tamrak.h"

namespace tamrak::core {

int32_t getAcqStatus(int32_t index, TamrakAcqStatus* status);
const char* statusText(int32_t status);
int32_t getDeviceIds(int32_t position, uint16_t* vendorId, uint16_t* productId);

}  // namespace tamrak::core
