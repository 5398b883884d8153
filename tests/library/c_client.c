/* A plain C program built against the installed-style header and linked
 * with the shared library: counts the virtual devices, opens each, sends a
 * command and closes. Exit status 0 when all of that works. */
#include <stdio.h>
#include <stdlib.h>

#include "tamrak.h"

int main(void) {
  int32_t count = FindUSBDAQ();
  int32_t expected = atoi(getenv("TAMRAK_SIMULATE") ? getenv("TAMRAK_SIMULATE") : "0");
  if (count != expected) {
    fprintf(stderr, "FindUSBDAQ gave %d, expected %d\n", count, expected);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (OpenDevice(i) != TAMRAK_OK || SetChanSel(i, 0x000F) != TAMRAK_OK) {
      fprintf(stderr, "device %d did not open and take a command\n", i);
      return 1;
    }
    CloseDevice(i);
    if (SetChanSel(i, 0x000F) != TAMRAK_E_NOT_OPEN) return 1;
  }
  if (OpenDevice(count) != (count == 0 ? TAMRAK_E_NO_DEVICE : TAMRAK_E_BAD_INDEX)) return 1;
  printf("C client: %d devices opened and closed\n", count);
  return 0;
}
