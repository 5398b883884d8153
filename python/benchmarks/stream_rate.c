/* The same continuous acquisition as stream_rate.py, from C: the figure the
 * Python package is compared with. Prints one line of key=value figures.
 * Usage: stream_rate_c CHANNELS RATE SECONDS BLOCK */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include "tamrak.h"

static double cpuSeconds(void) {
  struct rusage use;
  getrusage(RUSAGE_SELF, &use);
  return (double)use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + (double)use.ru_stime.tv_sec +
         use.ru_stime.tv_usec / 1e6;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s CHANNELS RATE SECONDS BLOCK\n", argv[0]);
    return 2;
  }
  const int channels = atoi(argv[1]);
  const uint32_t rate = (uint32_t)strtoul(argv[2], NULL, 10);
  const double seconds = atof(argv[3]);
  const uint32_t block = (uint32_t)strtoul(argv[4], NULL, 10);
  if (channels < 1 || channels > 16 || rate == 0 || block == 0 || block > TAMRAK_RING_ROWS) return 2;
  const uint16_t mask = (uint16_t)((1u << channels) - 1u);
  float* samples = malloc(sizeof(float) * (size_t)block * (size_t)channels);
  if (samples == NULL || OpenDevice(0) != TAMRAK_OK) return 1;
  SetPenwickAiRange(0, 10.0f);
  SetSampleRate(0, rate);
  SetChanSel(0, mask);
  SetTrigSource(0, 0);
  if (StartRead(0) != TAMRAK_OK) return 1;
  SetSoftTrig(0, 1);
  const double cpu0 = cpuSeconds(), t0 = now();
  unsigned long long rows = 0;
  while (now() - t0 < seconds) {
    if (GetAiChans(0, block, mask, samples, 5000) < 0) break;
    rows += block;
  }
  const double elapsed = now() - t0, cpu = cpuSeconds() - cpu0;
  TamrakAcqStatus status = {sizeof(TamrakAcqStatus)};
  GetAcqStatus(0, &status);
  StopRead(0);
  SetSoftTrig(0, 0);
  CloseDevice(0);
  printf("rows=%llu seconds=%.3f rows_per_s=%.0f lost=%llu failed=%llu cpu_ms_per_s=%.1f\n", rows, elapsed,
         rows / elapsed, (unsigned long long)status.rowsOverwritten,
         (unsigned long long)status.transfersFailed, 1000.0 * cpu / elapsed);
  free(samples);
  return 0;
}
