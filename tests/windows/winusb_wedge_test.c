/* The WinUSB backend when the stack never gives cancelled reads back (the
 * stand-in's wedge): StopRead and CloseDevice return all the same, within
 * the backend's drain bound, the reads' memory stays valid for their late
 * completion, and the device is usable again after a replug. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "standin/standin.h"
#include "standin/standin_wait.h"
#include "tamrak.h"
#include "wine_check.h"

int main(void) {
  _putenv("TAMRAK_SIMULATE=");
  start_watchdog(60000);
  StandIn_Plug(1);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSampleRate(0, 100000), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK); /* no stream: every read waits */
  StandInStats s;
  WAIT_FOR((StandIn_Stats(0, &s), s.readsOut == 256));
  CHECK_EQ_INT(s.readsOut, 256);
  StandIn_Wedge(0, 1);
  const DWORD t0 = GetTickCount();
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  CloseDevice(0);
  printf("winusb stand-in (%s): StopRead and CloseDevice with 256 wedged reads: %lu ms\n",
         sizeof(void*) == 4 ? "x86" : "x64", (unsigned long)(GetTickCount() - t0));
  /* The late completions write the parked buffers, nothing the library freed. */
  StandIn_Wedge(0, 0);
  Sleep(50);
  CHECK(HeapValidate(GetProcessHeap(), 0, NULL), "the process heap is damaged");
  /* The parked handle keeps the device: not usable until it is plugged again. */
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_E_NOT_USABLE);
  StandIn_Plug(1);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSampleRate(0, 100000), TAMRAK_OK);
  StandIn_Stream(0, 100000, 100, 0);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  WAIT_FOR((StandIn_Stats(0, &s), s.streamDone) && acq_status(0).rowsStored >= s.rowsDelivered);
  CHECK(s.streamDone && acq_status(0).rowsStored == s.rowsDelivered,
        "after the replug: %llu rows stored of %llu", (unsigned long long)acq_status(0).rowsStored,
        s.rowsDelivered);
  CHECK_EQ_INT(StopRead(0), TAMRAK_OK);
  CloseDevice(0);
  return check_summary(sizeof(void*) == 4 ? "winusb stand-in wedge (x86)" : "winusb stand-in wedge (x64)");
}
