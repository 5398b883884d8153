/* A host that unloads the library while a reader runs (as a plug-in host or
 * a ctypes script may), then goes on and exits. The library must stay
 * mapped while its reader thread runs; the process must end cleanly. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

typedef int32_t (*IndexFn)(int32_t);
typedef int32_t (*RateFn)(int32_t, uint32_t);
typedef int32_t (*TrigFn)(int32_t, uint8_t);

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(void) {
  void* lib = dlopen(TAMRAK_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  IndexFn openDevice = (IndexFn)dlsym(lib, "OpenDevice");
  IndexFn startRead = (IndexFn)dlsym(lib, "StartRead");
  RateFn setSampleRate = (RateFn)dlsym(lib, "SetSampleRate");
  TrigFn setSoftTrig = (TrigFn)dlsym(lib, "SetSoftTrig");
  if (!openDevice || !startRead || !setSampleRate || !setSoftTrig) return 1;
  if (openDevice(0) != 0 || setSampleRate(0, 100000) != 0 || startRead(0) != 0 || setSoftTrig(0, 1) != 0) {
    fprintf(stderr, "could not start streaming\n");
    return 1;
  }
  sleepMs(50);
  if (dlclose(lib) != 0) return 1;
  /* The reader keeps streaming into its rings meanwhile. */
  sleepMs(300);
  puts("unloaded with a reader running; exiting");
  return 0;
}
