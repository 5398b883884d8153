/* Waiting in the stand-in tests: polls a condition for up to a bound, so
 * that a backend that never gets there fails the check instead of hanging. */
#ifndef TAMRAK_STANDIN_WAIT_H
#define TAMRAK_STANDIN_WAIT_H

#include <windows.h>

#include "tamrak.h"

#define STANDIN_WAIT_MS 20000

static inline TamrakAcqStatus acq_status(int device) {
  TamrakAcqStatus s;
  memset(&s, 0, sizeof s);
  s.size = sizeof s;
  GetAcqStatus(device, &s);
  return s;
}

/* Evaluates `cond` every 2 ms until it holds or STANDIN_WAIT_MS pass. */
#define WAIT_FOR(cond)                                                  \
  do {                                                                  \
    const DWORD wait_start_ = GetTickCount();                           \
    while (!(cond) && GetTickCount() - wait_start_ < STANDIN_WAIT_MS) { \
      Sleep(2);                                                         \
    }                                                                   \
  } while (0)

/* Ends the program as failed if it is still running after `ms`: a backend
 * that waits without bound is caught here, not by the suite's time-out. */
static DWORD WINAPI watchdog_thread(void* ms) {
  Sleep((DWORD)(ULONG_PTR)ms);
  fprintf(stderr, "FAIL: still running after %lu ms: a wait without bound\n", (unsigned long)(ULONG_PTR)ms);
  fflush(stderr);
  ExitProcess(2);
  return 0;
}

static inline void start_watchdog(DWORD ms) {
  CloseHandle(CreateThread(NULL, 0, watchdog_thread, (void*)(ULONG_PTR)ms, 0, NULL));
}

#endif
