/* A program linked against Tamrak.dll's import library with the library's
 * own header: the loader resolves every import when the program starts, so
 * running at all shows that the import library names the DLL's exports. */
#include <stdlib.h>
#include <windows.h>
#include <string.h>

#include "tamrak.h"
#include "wine_check.h"
#include "wine_trace.h"

static struct Trace g_trace;

int main(void) {
  DeleteFileA("import-trace.txt");
  _putenv("TAMRAK_SIMULATE=1");
  _putenv("TAMRAK_TRACE=import-trace.txt");

  CHECK_EQ_INT(FindUSBDAQ(), 1);
  CHECK_EQ_INT(OpenDevice(0), TAMRAK_OK);
  CHECK_EQ_INT(SetChanSel(0, 0x8001), TAMRAK_OK);
  CHECK_EQ_INT(SetDA(0, 1, 2.5f), TAMRAK_OK);
  trace_commands("import-trace.txt", 0, &g_trace);
  CHECK(strcmp(trace_last(&g_trace, 1), "04 80 01") == 0, "SetChanSel sent [%s]", trace_last(&g_trace, 1));
  CHECK(strcmp(trace_last(&g_trace, 0), "0A 1A 3F FF") == 0, "SetDA sent [%s]", trace_last(&g_trace, 0));
  CHECK(GetCtrTime(0, 4) == 0.0, "GetCtrTime(4) is not 0.0");
  CloseDevice(0);
  CHECK_EQ_INT(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  return check_summary(sizeof(void*) == 4 ? "import (x86)" : "import (x64)");
}
