/* The test's side of the stand-in winusb.dll: plugging devices, scripting
 * their stream and their faults, and reading what the backend did to them.
 * The stand-in setupapi.dll lists the plugged devices. */
#ifndef TAMRAK_STANDIN_H
#define TAMRAK_STANDIN_H

#include <windows.h>

#ifdef TAMRAK_STANDIN_BUILD
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

#define STANDIN_MAX_DEVICES 4
#define STANDIN_FIFO_PACKETS 4 /* the device's FIFO: 4 packets of 512 bytes */

typedef struct StandInStats {
  unsigned long long rowsMade;      /* rows the device has sampled */
  unsigned long long rowsDropped;   /* of those, rows its full FIFO dropped */
  unsigned long long rowsDelivered; /* rows that went over the bus */
  long initializeCalls;             /* WinUsb_Initialize on this device */
  long dataAborts;                  /* WinUsb_AbortPipe on the data pipe */
  long dataResets;                  /* WinUsb_ResetPipe on the data pipe */
  long dataFlushes;                 /* WinUsb_FlushPipe on the data pipe */
  long commandAborts;               /* WinUsb_AbortPipe on the command pipe while a command was out */
  long resetsWithReadsOut;          /* data pipe resets while reads were with the stand-in */
  long refusedLengths;              /* reads refused under RAW_IO's length rules */
  long rawIoReads;                  /* reads queued with RAW_IO on */
  long readsOut;                    /* reads with the stand-in now */
  int rawIo;                        /* RAW_IO on the data pipe now */
  int autoSuspend;                  /* the AUTO_SUSPEND power policy now */
  int streamDone;                   /* every scripted row is made */
  int commandOut;                   /* a delayed command is out */
} StandInStats;

#ifdef __cplusplus
extern "C" {
#endif

/* Plugs `devices` fresh devices (ends any earlier ones); returns the count. */
STANDIN_API int StandIn_Plug(int devices);
/* The device samples `rowsPerSecond` rows for `milliseconds` of its own
 * (virtual) time. Without RAW_IO the bus leaves `gapMicroseconds` between
 * one read's end and the next read's start; with it, none. */
STANDIN_API void StandIn_Stream(int device, unsigned rowsPerSecond, unsigned milliseconds,
                                unsigned gapMicroseconds);
/* The data pipe's MAXIMUM_TRANSFER_SIZE (default 2 MB). */
STANDIN_API void StandIn_SetMaxTransfer(int device, unsigned long bytes);
/* Each command takes `milliseconds` to complete from now on (0: at once). */
STANDIN_API void StandIn_DelayCommands(int device, unsigned milliseconds);
/* ERROR_GEN_FAILURE (31): the data pipe halts until WinUsb_ResetPipe.
 * An unplug code (433, 1167, 1617): the device leaves, every read and
 * write fails with the code and the device list no longer has it. */
STANDIN_API void StandIn_Fail(int device, unsigned long error);
/* On: reads with the stand-in ignore abort and cancel. Off: they complete
 * now, written late into their buffers. */
STANDIN_API void StandIn_Wedge(int device, int on);
STANDIN_API void StandIn_Stats(int device, StandInStats* stats);
/* For the stand-in setupapi.dll: the devices present and their paths. */
STANDIN_API int StandIn_Count(void);
STANDIN_API const wchar_t* StandIn_Path(int position);

#ifdef __cplusplus
}
#endif

#endif
