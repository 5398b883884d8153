/* A program that ends while an acquisition runs (no StopRead, no
 * CloseDevice) must still exit normally: the process's end takes the reader
 * thread down, and the library's teardown must neither hang nor abort. */
#include <stdlib.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"

int main(void) {
  _putenv("TAMRAK_SIMULATE=1");
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSampleRate(0, 10000), TAMRAK_OK);
  CHECK_EQ_INT(TransDioIn(0, 1), TAMRAK_OK);
  CHECK_EQ_INT(StartRead(0), TAMRAK_OK);
  CHECK_EQ_INT(SetSoftTrig(0, 1), TAMRAK_OK);
  float row[16];
  CHECK(GetAiChans(0, 1, 0xFFFF, row, 5000) >= 0, "no row arrived");
  /* The exit code is the verdict: 0 only if the teardown below main ends cleanly. */
  return check_summary(sizeof(void*) == 4 ? "exit while reading (x86)" : "exit while reading (x64)");
}
