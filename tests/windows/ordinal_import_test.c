/* A program whose import table names Tamrak.dll's functions by ordinal only,
 * as the library's first users are linked: the loader must find each at its
 * ordinal, and the calls must work. The program checks its own import table
 * first, so that a name import cannot pass for an ordinal one. */
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"
#include "wine_trace.h"

static struct Trace g_trace;

static void check_own_imports(void) {
  const BYTE* base = (const BYTE*)GetModuleHandleA(NULL);
  const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY* dir = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int found = 0, byOrdinal = 0, byName = 0;
  for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + dir->VirtualAddress); d->Name != 0;
       ++d) {
    if (_stricmp((const char*)(base + d->Name), "Tamrak.dll") != 0) continue;
    found = 1;
    const IMAGE_THUNK_DATA* thunk = (const IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
    for (; thunk->u1.Ordinal != 0; ++thunk) {
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        ++byOrdinal;
      } else {
        ++byName;
      }
    }
  }
  CHECK(found, "Tamrak.dll is not in the import table");
  CHECK(byOrdinal >= 8, "%d imports by ordinal", byOrdinal);
  CHECK_EQ_INT(byName, 0);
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
  CloseDevice(0);
  CHECK_EQ_INT(SetChanSel(0, 1), TAMRAK_E_NOT_OPEN);
  return check_summary(sizeof(void*) == 4 ? "ordinal import (x86)" : "ordinal import (x64)");
}
