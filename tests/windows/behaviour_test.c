/* The library's behaviour through Tamrak.dll on two virtual devices
 * (TAMRAK_SIMULATE=2, real time), as a Windows program sees it: the
 * registry's statuses, command bytes from the transfer trace, a streamed
 * block showing the device's wiring (DA channel k drives analog input k,
 * digital output n drives digital input n, fixed signals on inputs 11 to
 * 15), StopRead's command sequence and its bounded stop, the snapshot after
 * stopping, ClearBufs, and closing a device while its reader runs. */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"
#include "wine_trace.h"

static const char kTracePath[] = "behaviour-trace.txt";
static struct Trace g_trace;

#define ROWS 2000
static float g_block[4 * ROWS];

/* The last `n` command packets of device `dev` match `expected` in order. */
static void expect_last_commands(int dev, const char* what, int n, const char* const* expected) {
  trace_commands(kTracePath, dev, &g_trace);
  for (int i = 0; i < n; ++i) {
    const char* got = trace_last(&g_trace, n - 1 - i);
    CHECK(strcmp(got, expected[i]) == 0, "%s: packet %d was [%s], expected [%s]", what, i + 1, got,
          expected[i]);
  }
}

static void check_registry(void) {
  CHECK_EQ_INT(FindUSBDAQ(), 2);
  CHECK_EQ_INT(OpenDevice(2), TAMRAK_E_BAD_INDEX);
  CHECK_EQ_INT(OpenDevice(-1), TAMRAK_E_BAD_INDEX);
  CHECK_EQ_INT(OpenDevice(128), TAMRAK_E_BAD_INDEX);
  CHECK_EQ_INT(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(StartRead(0), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(OpenDevice(1), TAMRAK_OK);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK); /* again: keeps the record */
  CHECK_EQ_INT(SetChanSel(1, 0x0001), TAMRAK_OK);
  const char* const dev1[] = {"04 00 01"};
  expect_last_commands(1, "SetChanSel on device 1", 1, dev1);
}

/* A streamed block with the wiring visible, the snapshot, then StopRead. */
static void check_stream(void) {
  CHECK_EQ_INT(InitDA(0), TAMRAK_OK);
  CHECK_EQ_INT(SetDA(0, 0, 5.0f), TAMRAK_OK);
  CHECK_EQ_INT(SetDA(0, 1, 2.0f), TAMRAK_OK);
  CHECK_EQ_INT(SetPenwickAiRange(0, 10.0f), TAMRAK_OK); /* full scale 10.24 V */
  CHECK_EQ_INT(SetSampleRate(0, 10000), TAMRAK_OK);
  CHECK_EQ_INT(SetChanMode(0, 1), TAMRAK_OK);
  CHECK_EQ_INT(SetChanSel(0, 0xFFFF), TAMRAK_OK);
  CHECK_EQ_INT(SetTrigSource(0, 0), TAMRAK_OK);
  CHECK_EQ_INT(SetDioOut(0, 0xFF, 0x5A), TAMRAK_OK);
  CHECK_EQ_INT(TransDioIn(0, 1), TAMRAK_OK);
  CHECK_EQ_INT(SetCounter(0, 15, 0, 1), TAMRAK_OK);
  CHECK_EQ_INT(StartCounter(0, 15, 1), TAMRAK_OK);
  const char* const setup[] = {"03 A0 00 83 FF 01", "02 00 27 10", "09 01",    "04 FF FF", "07 00",
                               "06 FF 5A",          "08 01",       "0B F0 F1", "0C F1"};
  expect_last_commands(0, "acquisition set-up", 9, setup);

  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 1), TAMRAK_OK);

  /* Channels 0, 1, 11 and 15, one block of ROWS each. */
  const int32_t freeRows = GetAiChans(0, ROWS, 0x8803, g_block, 5000);
  CHECK(freeRows >= 0 && freeRows <= 2000000 - 0, "GetAiChans returned %ld", (long)freeRows);
  if (freeRows >= 0) {
    int da0 = 0, da1 = 0, constant = 0, sequence = 0;
    for (int i = 0; i < ROWS; ++i) {
      da0 += fabsf(g_block[i] - 5.0f) < 0.01f;
      da1 += fabsf(g_block[ROWS + i] - 2.0f) < 0.01f;
      constant += g_block[2 * ROWS + i] == 2.5f;
      if (i > 0) {
        /* Input 15 counts rows: consecutive rows differ by one code. */
        const long a = lroundf(g_block[3 * ROWS + i - 1] / 10.24f * 32768.0f);
        const long b = lroundf(g_block[3 * ROWS + i] / 10.24f * 32768.0f);
        sequence += (b - a == 1) || (a == 32767 && b == -32768);
      }
    }
    CHECK_EQ_INT(da0, ROWS);      /* DA 0 at 5.0 V on input 0 */
    CHECK_EQ_INT(da1, ROWS);      /* DA 1 at 2.0 V on input 1 */
    CHECK_EQ_INT(constant, ROWS); /* input 11: 2.5 V */
    CHECK_EQ_INT(sequence, ROWS - 1);
    printf("block: ch0 %.5f V, ch1 %.5f V, ch11 %.5f V, ch15 %.5f..%.5f V, free rows %ld\n", g_block[0],
           g_block[ROWS], g_block[2 * ROWS], g_block[3 * ROWS], g_block[4 * ROWS - 1], (long)freeRows);
  }
  CHECK_EQ_INT(GetDioIn(0), 0x5A); /* outputs drive the inputs */

  const DWORD t0 = GetTickCount();
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  const DWORD stopMs = GetTickCount() - t0;
  CHECK(stopMs < 3000, "StopRead took %lu ms", (unsigned long)stopMs);
  const char* const stop[] = {"07 00", "02 0F 42 40", "01 01", "07 00", "01 00", "13 00", "02 00 27 10"};
  expect_last_commands(0, "StopRead", 7, stop);
  CHECK_EQ_INT(StopRead(0), TAMRAK_E_NOT_READING);

  /* The snapshot keeps the last packet's values. */
  CHECK_EQ_INT(GetDioIn(0), 0x5A);
  const uint32_t ticks = (uint32_t)GetCounter(0, 1);
  CHECK(ticks > 50000u * 100, "counter 1 at %lu ticks after over 100 ms", (unsigned long)ticks);
  CHECK(GetCtrTime(0, 1) == (double)ticks * 0.02, "GetCtrTime(1) is not the counter times 0.02");
  CHECK_EQ_INT(GetCounter(0, 4), 0);

  CHECK_EQ_INT(SetSoftTrig(0, 0), TAMRAK_OK);
  CHECK_EQ_INT(StartCounter(0, 15, 0), TAMRAK_OK);
  /* Header packets still stream (digital-input reporting is on), so the
   * data read of ClearBufs ends at once. */
  CHECK_EQ_INT(ClearBufs(0), TAMRAK_OK);
  const char* const clear[] = {"05 00"};
  expect_last_commands(0, "ClearBufs", 1, clear);
  float one[16];
  CHECK_EQ_INT(GetAiChans(0, 1, 0xFFFF, one, 0), TAMRAK_E_TIMEOUT); /* rings empty */
}

/* Armed for an external trigger that never comes: StopRead's own commands
 * make the device deliver, so the stop stays bounded. */
static void check_stop_while_armed(void) {
  CHECK_EQ_INT(TransDioIn(0, 0), TAMRAK_OK);
  CHECK_EQ_INT(SetTrigSource(0, 2), TAMRAK_OK);
  CHECK_EQ_INT(SetSampleRate(0, 100000), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 1), TAMRAK_OK);
  float one[16];
  CHECK_EQ_INT(GetAiChans(0, 1, 0xFFFF, one, 100), TAMRAK_E_TIMEOUT); /* nothing sampled */
  const DWORD t0 = GetTickCount();
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  const DWORD stopMs = GetTickCount() - t0;
  CHECK(stopMs < 3000, "StopRead while armed took %lu ms", (unsigned long)stopMs);
  const char* const stop[] = {"07 00", "02 0F 42 40", "01 01", "07 02", "01 00", "13 00", "02 01 86 A0"};
  expect_last_commands(0, "StopRead while armed", 7, stop);
}

/* CloseDevice while the reader runs ends the reader first; the slot can be
 * opened again. */
static void check_close_while_reading(void) {
  CHECK_EQ_INT(SetSampleRate(1, 10000), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(1), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(1, 1), TAMRAK_OK);
  float one[16];
  CHECK(GetAiChans(1, 1, 0xFFFF, one, 5000) >= 0, "no row from device 1");
  const DWORD t0 = GetTickCount();
  CloseDevice(1);
  const DWORD closeMs = GetTickCount() - t0;
  CHECK(closeMs < 5000, "CloseDevice while reading took %lu ms", (unsigned long)closeMs);
  CHECK_EQ_INT(SetChanSel(1, 1), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(OpenDevice(1), TAMRAK_OK);
  CloseDevice(1);
}

int main(void) {
  DeleteFileA(kTracePath);
  _putenv("TAMRAK_SIMULATE=2");
  _putenv("TAMRAK_TRACE=behaviour-trace.txt");

  check_registry();
  check_stream();
  check_stop_while_armed();
  check_close_while_reading();
  CloseDevice(0);
  return check_summary(sizeof(void*) == 4 ? "behaviour (x86)" : "behaviour (x64)");
}
