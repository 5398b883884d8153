/* Reading the library's transfer trace (TAMRAK_TRACE) from a test program:
 * one line per transfer, "OUT dev=<i> ep=0x02 ok=<0|1> data=<hex bytes>". */
#ifndef TAMRAK_WINE_TRACE_H
#define TAMRAK_WINE_TRACE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TRACE_MAX_LINES 4096
#define TRACE_LINE_CHARS 160

struct Trace {
  int count;
  char lines[TRACE_MAX_LINES][TRACE_LINE_CHARS];
};

/* Reads the command packets (OUT lines on endpoint 0x02) sent to device
 * `dev`, each as its hex bytes ("0B F0 F1"), failed ones with a "!" in
 * front. Returns the number read (0 when the file is missing). */
static inline int trace_commands(const char* path, int dev, struct Trace* trace) {
  char prefix[40];
  snprintf(prefix, sizeof prefix, "OUT dev=%d ep=0x02 ok=", dev);
  trace->count = 0;
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  char line[1024];
  while (fgets(line, sizeof line, f) != NULL && trace->count < TRACE_MAX_LINES) {
    if (strncmp(line, prefix, strlen(prefix)) != 0) continue;
    const char* ok = line + strlen(prefix);
    const char* data = strstr(line, "data=");
    if (data == NULL) continue;
    data += 5;
    size_t n = strcspn(data, "\r\n");
    if (n > TRACE_LINE_CHARS - 2) n = TRACE_LINE_CHARS - 2;
    char* out = trace->lines[trace->count++];
    size_t at = 0;
    if (*ok != '1') out[at++] = '!';
    memcpy(out + at, data, n);
    out[at + n] = '\0';
  }
  fclose(f);
  return trace->count;
}

/* The command `back` places before the last (0: the last one), or "". */
static inline const char* trace_last(const struct Trace* trace, int back) {
  return back < trace->count ? trace->lines[trace->count - 1 - back] : "";
}

/* Counts IN lines of device `dev` on endpoint 0x86 that succeeded. */
static inline int trace_completed_reads(const char* path, int dev) {
  char prefix[40];
  snprintf(prefix, sizeof prefix, "IN dev=%d ep=0x86 ok=1", dev);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  int count = 0;
  char line[1024];
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, prefix, strlen(prefix)) == 0) ++count;
  }
  fclose(f);
  return count;
}

#endif
