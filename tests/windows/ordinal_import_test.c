/* A program whose import table names Tamrak.dll's functions by ordinal only,
 * as the library's first users are linked: the loader must find each at its
 * ordinal, and the calls must work. The program checks its own import table
 * first, so that a name import cannot pass for an ordinal one, and that the
 * appended exports (31 to 34) are among the ordinals it imports.
 *
 * It also pins the layout of TamrakAcqStatus, which must be the same in
 * both Windows DLLs and on Linux: a program built by another compiler, or
 * for the other word size, reads the same bytes. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"
#include "wine_trace.h"

static struct Trace g_trace;

/* The layout every platform shares: no padding anywhere, 48 bytes. The
 * 64-bit counts sit at multiples of 8, so the layout does not depend on
 * whether the compiler aligns uint64_t to 4 or to 8 inside a struct. */
_Static_assert(offsetof(TamrakAcqStatus, size) == 0, "size");
_Static_assert(offsetof(TamrakAcqStatus, running) == 4, "running");
_Static_assert(offsetof(TamrakAcqStatus, rowsStored) == 8, "rowsStored");
_Static_assert(offsetof(TamrakAcqStatus, rowsOverwritten) == 16, "rowsOverwritten");
_Static_assert(offsetof(TamrakAcqStatus, transfersDone) == 24, "transfersDone");
_Static_assert(offsetof(TamrakAcqStatus, transfersFailed) == 32, "transfersFailed");
_Static_assert(offsetof(TamrakAcqStatus, lastCause) == 40, "lastCause");
_Static_assert(offsetof(TamrakAcqStatus, reserved) == 44, "reserved");
_Static_assert(sizeof(TamrakAcqStatus) == 80, "sizeof");
/* MinGW follows the Microsoft layout: uint64_t is 8-aligned inside a struct
 * on x86 too (the System V i386 ABI would give 4). */
struct AfterOneWord {
  uint32_t word;
  uint64_t wide;
};
_Static_assert(offsetof(struct AfterOneWord, wide) == 8, "uint64_t inside a struct is 8-aligned");
_Static_assert(_Alignof(TamrakAcqStatus) == 8, "TamrakAcqStatus is 8-aligned");

static uint64_t u64_at(const unsigned char* bytes, size_t offset) {
  uint64_t v;
  memcpy(&v, bytes + offset, sizeof v);
  return v;
}

static uint32_t u32_at(const unsigned char* bytes, size_t offset) {
  uint32_t v;
  memcpy(&v, bytes + offset, sizeof v);
  return v;
}

/* A short acquisition, then the counts read back by byte offset, through a
 * buffer larger than the struct, as a newer caller would pass it. */
static void check_acq_status(void) {
  union {
    TamrakAcqStatus status;
    unsigned char bytes[64];
  } u;
  static float block[1000];
  CHECK_EQ_INT(SetSampleRate(0, 100000), TAMRAK_OK); /* 64 packets, 960 rows per transfer */
  CHECK_EQ_INT(SetChanSel(0, 0xFFFF), TAMRAK_OK);
  CHECK_EQ_INT(SetTrigSource(0, 0), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 1), TAMRAK_OK);
  CHECK(GetAiChans(0, 1000, 0x0001, block, 5000) >= 0, "GetAiChans timed out");
  memset(u.bytes, 0x5C, sizeof u.bytes);
  u.status.size = (uint32_t)sizeof u.bytes;
  CHECK_EQ_INT(GetAcqStatus(0, &u.status), TAMRAK_OK);
  CHECK_EQ_INT(u32_at(u.bytes, 4), 1); /* running */
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  CHECK_EQ_INT(GetAcqStatus(0, &u.status), TAMRAK_OK);
  CHECK_EQ_INT(u32_at(u.bytes, 0), sizeof u.bytes); /* the caller's size stays */
  CHECK_EQ_INT(u32_at(u.bytes, 4), 0);
  const uint64_t stored = u64_at(u.bytes, 8);
  const uint64_t done = u64_at(u.bytes, 24);
  CHECK(stored >= 1000, "rowsStored %llu", (unsigned long long)stored);
  CHECK(done >= 2 && stored <= done * 960, "transfersDone %llu for %llu rows", (unsigned long long)done,
        (unsigned long long)stored);
  CHECK_EQ_INT(u64_at(u.bytes, 16), 0); /* rowsOverwritten */
  CHECK_EQ_INT(u64_at(u.bytes, 32), 0); /* transfersFailed */
  CHECK_EQ_INT(u32_at(u.bytes, 40), TAMRAK_CAUSE_NONE);
  for (size_t i = sizeof(TamrakAcqStatus); i < sizeof u.bytes; ++i) {
    CHECK(u.bytes[i] == 0x5C, "byte %u past the struct was written", (unsigned)i);
  }
  CHECK_EQ_INT(SetSoftTrig(0, 0), TAMRAK_OK);
}

static void check_own_imports(void) {
  const BYTE* base = (const BYTE*)GetModuleHandleA(NULL);
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int found = 0, byOrdinal = 0, byName = 0, appended = 0;
  for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + dir->VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp((const char*)(base + d->Name), "Tamrak.dll") != 0) continue;
    found = 1;
    const IMAGE_THUNK_DATA* thunk = (const IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
    for (; thunk->u1.Ordinal != 0; ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        ++byOrdinal;
        const unsigned ordinal = (unsigned)IMAGE_ORDINAL(thunk->u1.Ordinal);
        if (ordinal >= 31 && ordinal <= 34) appended |= 1 << (ordinal - 31);
      } else {
        ++byName;
      }
    }
  }
  CHECK(found, "Tamrak.dll is not in the import table");
  CHECK(byOrdinal >= 8, "%d imports by ordinal", byOrdinal);
  CHECK_EQ_INT(byName, 0);
  CHECK(appended == 15, "ordinals 31 to 34 not all imported (mask %d)", appended);
}

/* The raw tap is called back stdcall on x86, as TAMRAK_CALL declares it: a
 * callee that removed no arguments, or the wrong number, would leave the
 * library's stack off and the run would not get through. */
struct TapCount {
  uint32_t calls;
  uint32_t bytes;
  uint32_t misaligned;
};

static void TAMRAK_CALL count_transfer(void* context, const uint8_t* bytes, uint32_t length) {
  struct TapCount* count = (struct TapCount*)context;
  ++count->calls;
  count->bytes += length;
  if (length % 512 != 0 || bytes[6] != 1) ++count->misaligned; /* whole sample packets */
}

static void check_raw_tap(void) {
  struct TapCount count = {0, 0, 0};
  float rows[1500];
  CHECK_EQ_INT(SetRawTap(0, count_transfer, &count), TAMRAK_OK);
  CHECK_EQ_INT(SetSampleRate(0, 100000), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 1), TAMRAK_OK);
  CHECK(GetAiChans(0, 1500, 0x0001, rows, 5000) >= 0, "GetAiChans with the tap set failed");
  CHECK_EQ_INT(SetRawTap(0, NULL, NULL), TAMRAK_OK);
  const uint32_t calls = count.calls;
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 0), TAMRAK_OK);
  CHECK(calls > 0 && count.bytes >= 1500 / 15 * 512, "tap saw %u calls, %u bytes", calls, count.bytes);
  CHECK(count.calls == calls, "tap called after it was cleared");
  CHECK_EQ_INT(count.misaligned, 0);
  CHECK_EQ_INT(SetRawTap(5, count_transfer, &count), TAMRAK_E_NOT_OPEN);
}

int main(void) {
  check_own_imports();
  DeleteFileA("ordinal-import-trace.txt");
  _putenv("TAMRAK_SIMULATE=1");
  _putenv("TAMRAK_TRACE=ordinal-import-trace.txt");
  CHECK_EQ_INT(FindUSBDAQ(), 1);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(SetCounter(0, 15, 0, 1), TAMRAK_OK);
  CHECK_EQ_INT(SetWavePt(0, 0, 4.5f), TAMRAK_OK);
  CHECK_EQ_INT(SetWaveSampleRate(0, 1000), TAMRAK_OK);
  trace_commands("ordinal-import-trace.txt", 0, &g_trace);
  CHECK(strcmp(trace_last(&g_trace, 2), "0B F0 F1") == 0, "SetCounter sent [%s]", trace_last(&g_trace, 2));
  CHECK(strcmp(trace_last(&g_trace, 1), "0E 00 73 32") == 0, "SetWavePt sent [%s]", trace_last(&g_trace, 1));
  CHECK(strcmp(trace_last(&g_trace, 0), "10 00 00 C3 4F") == 0, "SetWaveSampleRate sent [%s]",
        trace_last(&g_trace, 0));
  CHECK(GetCtrTime(0, 4) == 0.0, "GetCtrTime(4) is not 0.0");
  check_acq_status();
  check_raw_tap();

  uint16_t vendor = 0, product = 0;
  CHECK_EQ_INT(GetDeviceIds(0, &vendor, &product), TAMRAK_OK);
  CHECK(vendor == 0x04B4 && product == 0x1004, "GetDeviceIds gave %04x:%04x", vendor, product);
  CHECK_EQ_INT(GetDeviceIds(1, &vendor, &product), TAMRAK_E_NO_DEVICE);
  CHECK(strcmp(GetStatusText(TAMRAK_E_TIMEOUT), "timed out waiting for samples") == 0,
        "GetStatusText(-7) [%s]", GetStatusText(TAMRAK_E_TIMEOUT));
  CHECK(strcmp(GetStatusText(1), "unknown status") == 0, "GetStatusText(1) [%s]", GetStatusText(1));
  CloseDevice(0);
  CHECK_EQ_INT(GetAcqStatus(0, NULL), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  return check_summary(sizeof(void*) == 4 ? "ordinal import (x86)" : "ordinal import (x64)");
}
