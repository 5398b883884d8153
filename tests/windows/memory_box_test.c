/* The library's one message: when the record of a device cannot be
 * allocated, OpenDevice shows a modal box without owner, text "Memory is not
 * enough.", caption "ERROR", one OK button, and returns -6 once it is
 * dismissed, leaving the slot empty. A 32-bit process runs out of address
 * space after a few dozen records of about 80 MB each, so the 32-bit DLL shows
 * the real case. A watcher thread plays the user: it finds the box, reads
 * it and presses OK. (Wine's null display driver gives the box a window.) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tamrak.h"
#include "wine_check.h"

#define MAX_DEVICES 64

static volatile LONG g_boxes = 0;     /* boxes seen */
static volatile LONG g_dismissed = 0; /* set just before OK is pressed */
static char g_caption[128];
static char g_text[256];
static int g_buttons = 0;
static char g_button[64];
static int g_owned = 0;

static BOOL CALLBACK read_control(HWND control, LPARAM unused) {
  (void)unused;
  char cls[64];
  char text[256];
  GetClassNameA(control, cls, sizeof cls);
  GetWindowTextA(control, text, sizeof text);
  if (_stricmp(cls, "Button") == 0) {
    ++g_buttons;
    snprintf(g_button, sizeof g_button, "%s", text);
  } else if (_stricmp(cls, "Static") == 0 && text[0] != '\0') {
    snprintf(g_text, sizeof g_text, "%s", text);
  }
  return TRUE;
}

static DWORD WINAPI play_user(LPVOID stop) {
  while (!*(volatile LONG*)stop) {
    HWND box = FindWindowA(NULL, "ERROR");
    if (box != NULL && IsWindowVisible(box)) {
      if (InterlockedIncrement(&g_boxes) == 1) {
        GetWindowTextA(box, g_caption, sizeof g_caption);
        EnumChildWindows(box, read_control, 0);
        g_owned = GetWindow(box, GW_OWNER) != NULL;
      }
      Sleep(100); /* the box stays up until the user acts */
      InterlockedExchange(&g_dismissed, 1);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      while (IsWindow(box)) Sleep(5);
    }
    Sleep(5);
  }
  return 0;
}

int main(void) {
  _putenv("TAMRAK_SIMULATE=64");
  volatile LONG stop = 0;
  HANDLE user = CreateThread(NULL, 0, play_user, (LPVOID)&stop, 0, NULL);
  CHECK(user != NULL, "no watcher thread");

  int opened = 0;
  int32_t status = TAMRAK_OK;
  for (; opened < MAX_DEVICES; ++opened) {
    status = OpenDevice(opened);
    if (status != TAMRAK_OK) break;
  }
  printf("opened %d devices before status %ld\n", opened, (long)status);
  CHECK(opened > 0 && opened < MAX_DEVICES, "no allocation failure within %d devices", MAX_DEVICES);
  CHECK_EQ_INT(status, TAMRAK_E_NO_MEMORY);
  CHECK(g_dismissed == 1, "OpenDevice returned before the box was dismissed");
  CHECK_EQ_INT(g_boxes, 1);
  CHECK(strcmp(g_caption, "ERROR") == 0, "caption [%s]", g_caption);
  CHECK(strcmp(g_text, "Memory is not enough.") == 0, "text [%s]", g_text);
  CHECK(g_buttons == 1 && strcmp(g_button, "OK") == 0, "%d buttons, [%s]", g_buttons, g_button);
  CHECK(!g_owned, "the box has an owner window");
  if (opened < MAX_DEVICES) {
    /* The slot stayed empty; once memory is free again it opens. */
    CHECK_EQ_INT(SetChanSel(opened, 1), TAMRAK_E_NOT_OPEN);
    CloseDevice(0);
    CHECK_EQ_INT(OpenDevice(opened), TAMRAK_OK);
    CHECK_EQ_INT(g_boxes, 1);
    CloseDevice(opened);
  }
  for (int i = 1; i < opened; ++i) CloseDevice(i);

  InterlockedExchange(&stop, 1);
  if (user != NULL) WaitForSingleObject(user, 5000);
  return check_summary("memory box (x86)");
}
