// The Windows headers the WinUSB backend needs, included one way everywhere:
// lean, without the min/max macros, for Windows 7 and later (CancelIoEx).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>
#include <setupapi.h>
#include <winusb.h>
