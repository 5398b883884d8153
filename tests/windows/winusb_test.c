/* Without TAMRAK_SIMULATE the DLL talks to the WinUSB backend. Where
 * SetupAPI finds no device of the family (always so under Wine), the
 * library must count zero and answer every call with its status, with no
 * crash and no wait. */
#include <stdlib.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"

int main(void) {
  _putenv("TAMRAK_SIMULATE="); /* removes it: the real backend */
  const DWORD t0 = GetTickCount();
  CHECK_EQ_INT(FindUSBDAQ(), 0);
  CHECK_EQ_INT(FindUSBDAQ(), 0);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_E_NO_DEVICE);
  CHECK_EQ_INT(OpenDevice(127), TAMRAK_E_NO_DEVICE);
  CHECK_EQ_INT(OpenDevice(-1), TAMRAK_E_NO_DEVICE);
  CHECK_EQ_INT(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(StartRead(0), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(StopRead(0), TAMRAK_E_NOT_OPEN);
  CHECK_EQ_INT(ClearBufs(0), TAMRAK_E_NOT_OPEN);
  CloseDevice(0);
  const DWORD elapsed = GetTickCount() - t0;
  CHECK(elapsed < 2000, "took %lu ms", (unsigned long)elapsed);
  return check_summary(sizeof(void*) == 4 ? "winusb, no device (x86)" : "winusb, no device (x64)");
}
