/* A program built against an installed Tamrak, the way a user's would be. */
#include <stdio.h>
#include <string.h>

#include <tamrak.h>

int main(void) {
  int32_t count = FindUSBDAQ();
  if (count != 2) {
    fprintf(stderr, "FindUSBDAQ gave %d, expected 2 (TAMRAK_SIMULATE=2)\n", (int)count);
    return 1;
  }
  int32_t status = OpenDevice(1);
  CloseDevice(1);
  printf("devices %d, OpenDevice(1): %s\n", (int)count, GetStatusText(status));
  return status == TAMRAK_OK ? 0 : 1;
}
