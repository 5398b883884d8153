/*
 * Tamrak: driver library for the Sarn, Penwick and Marlet USB 2.0
 * data-acquisition devices.
 *
 * Plain C interface. Every function names a device by its index (0 to 127),
 * its position in the transport's enumeration order. Functions return a
 * status code (TAMRAK_OK or a negative TAMRAK_E_* value) or the value asked
 * for. No function throws, logs or retries.
 *
 * Threading: configure, open and close devices from one thread at a time.
 * The library runs one reader thread per device between StartRead and
 * StopRead; see docs/threading.md.
 */
#ifndef TAMRAK_H
#define TAMRAK_H

#include <stdint.h>

/* Calling convention of every export: stdcall on 32-bit Windows, where the
 * library's first users import it by ordinal; the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define TAMRAK_CALL __stdcall
#else
#define TAMRAK_CALL
#endif

#if defined(_WIN32)
#if defined(TAMRAK_BUILDING_LIBRARY)
#define TAMRAK_API __declspec(dllexport)
#else
#define TAMRAK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TAMRAK_API __attribute__((visibility("default")))
#else
#define TAMRAK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define TAMRAK_OK 0
#define TAMRAK_E_NO_DEVICE (-1)       /* no device is present */
#define TAMRAK_E_BAD_INDEX (-2)       /* index not below the device count, or outside 0..127 */
#define TAMRAK_E_NOT_USABLE (-3)      /* foreign identity, open failed, or an endpoint is missing */
#define TAMRAK_E_NOT_OPEN (-4)        /* the device index is not open */
#define TAMRAK_E_TRANSFER (-5)        /* the command transfer to the device failed */
#define TAMRAK_E_NO_MEMORY (-6)       /* the device record could not be allocated */
#define TAMRAK_E_TIMEOUT (-7)         /* time-out while waiting for samples */
#define TAMRAK_E_NOT_READING (-8)     /* no acquisition is running */
#define TAMRAK_E_BAD_ARGUMENT (-9)    /* an argument the device cannot take (SetWaveSampleRate 0,
                                         GetAiChans without a destination); nothing was sent */
#define TAMRAK_E_INTERNAL (-10)       /* the library failed inside (out of resources, a defect);
                                         the device's state is unchanged where it can be */

#define TAMRAK_MAX_DEVICES 128
#define TAMRAK_RING_ROWS 2000000u
#define TAMRAK_CHANNELS 16

/* Device registry. */
TAMRAK_API int32_t TAMRAK_CALL FindUSBDAQ(void);
TAMRAK_API int32_t TAMRAK_CALL OpenDevice(int32_t index);
TAMRAK_API void TAMRAK_CALL CloseDevice(int32_t index);

/* Configuration and output commands: each sends one command packet
 * (InitDA two) and returns TAMRAK_OK, TAMRAK_E_NOT_OPEN or TAMRAK_E_TRANSFER;
 * SetWaveSampleRate with rate 0 sends nothing and returns TAMRAK_E_BAD_ARGUMENT. */
TAMRAK_API int32_t TAMRAK_CALL SetMarletAiRange(int32_t index, float range);
TAMRAK_API int32_t TAMRAK_CALL SetPenwickAiRange(int32_t index, float range);
TAMRAK_API int32_t TAMRAK_CALL SetSampleRate(int32_t index, uint32_t rate);
TAMRAK_API int32_t TAMRAK_CALL SetChanSel(int32_t index, uint16_t channelMask);
TAMRAK_API int32_t TAMRAK_CALL SetChanMode(int32_t index, uint8_t mode);
TAMRAK_API int32_t TAMRAK_CALL SetTrigSource(int32_t index, uint8_t source);
TAMRAK_API int32_t TAMRAK_CALL SetSoftTrig(int32_t index, uint8_t level);
TAMRAK_API int32_t TAMRAK_CALL SetTrigEdge(int32_t index, uint8_t edge);
TAMRAK_API int32_t TAMRAK_CALL ClearTrigger(int32_t index);
TAMRAK_API int32_t TAMRAK_CALL SetDioOut(int32_t index, uint8_t mask, uint8_t value);
TAMRAK_API int32_t TAMRAK_CALL TransDioIn(int32_t index, uint8_t enable);
TAMRAK_API int32_t TAMRAK_CALL SetCounter(int32_t index, uint8_t counters, uint8_t value1, uint8_t value2);
TAMRAK_API int32_t TAMRAK_CALL StartCounter(int32_t index, uint8_t counters, uint8_t run);
TAMRAK_API int32_t TAMRAK_CALL ClearCounter(int32_t index, uint8_t counters);
TAMRAK_API int32_t TAMRAK_CALL InitDA(int32_t index);
TAMRAK_API int32_t TAMRAK_CALL SetDA(int32_t index, uint8_t channel, float volts);
TAMRAK_API int32_t TAMRAK_CALL SetWavePt(int32_t index, uint8_t channel, float volts);
TAMRAK_API int32_t TAMRAK_CALL ClrWavePt(int32_t index, uint8_t channels);
TAMRAK_API int32_t TAMRAK_CALL SetWaveSampleRate(int32_t index, uint32_t rate);
TAMRAK_API int32_t TAMRAK_CALL WaveOutput(int32_t index, uint8_t channels);

/* Continuous acquisition. StartRead returns TAMRAK_E_TRANSFER when the reader
 * could not queue its transfers (device gone, USB memory budget spent). */
TAMRAK_API int32_t TAMRAK_CALL ClearBufs(int32_t index);
TAMRAK_API int32_t TAMRAK_CALL StartRead(int32_t index);
TAMRAK_API int32_t TAMRAK_CALL StopRead(int32_t index);

/* Readout. GetAiChans returns the free row places after the read (0 to
 * 2,000,000) or a negative status. */
TAMRAK_API int32_t TAMRAK_CALL GetAiChans(int32_t index, uint32_t count, uint16_t channelMask,
                                          float *destination, int32_t timeoutMs);
TAMRAK_API uint8_t TAMRAK_CALL GetDioIn(int32_t index);
TAMRAK_API int32_t TAMRAK_CALL GetCounter(int32_t index, uint8_t counter);
TAMRAK_API double TAMRAK_CALL GetCtrTime(int32_t index, uint8_t counter);

/* Acquisition health (ordinal 31). The caller sets `size` to
 * sizeof(TamrakAcqStatus); the library fills the fields that fit in `size`
 * and refuses a size smaller than this first version of the struct. A later
 * version only appends fields, so a caller built against this one keeps
 * working. The counts cover the run since the last StartRead and survive
 * StopRead. When the rings are full, the newest rows overwrite the oldest
 * unread ones: those rows are lost, and counted in rowsOverwritten. */
/* Why the last start or streaming transfer failed (TamrakAcqStatus.lastCause). */
#define TAMRAK_CAUSE_NONE 0u       /* nothing has failed since StartRead */
#define TAMRAK_CAUSE_NO_MEMORY 1u  /* the USB stack's memory for transfers is spent (on Linux the
                                      usbfs budget, usbcore.usbfs_memory_mb) */
#define TAMRAK_CAUSE_GONE 2u       /* the device is no longer there (unplugged, reset, powered off) */
#define TAMRAK_CAUSE_STALL 3u      /* the data endpoint halted */
#define TAMRAK_CAUSE_OTHER 4u      /* any other failure of the USB stack */

typedef struct TamrakAcqStatus {
  uint32_t size;            /* set by the caller: sizeof(TamrakAcqStatus) */
  uint32_t running;         /* 1 while the reader runs */
  uint64_t rowsStored;      /* rows the decoder stored since the last StartRead */
  uint64_t rowsOverwritten; /* of those, rows stored over unread rows (lost) */
  uint64_t transfersDone;   /* streaming transfers finished successfully since StartRead */
  uint64_t transfersFailed; /* streaming transfers finished with an error since StartRead */
  uint32_t lastCause;       /* TAMRAK_CAUSE_*: why the last failed start or transfer failed */
  uint32_t reserved;        /* 0 */
} TamrakAcqStatus;

/* Returns TAMRAK_OK, TAMRAK_E_NOT_OPEN, or TAMRAK_E_BAD_ARGUMENT (null
 * pointer, or size too small; nothing is written then). */
TAMRAK_API int32_t TAMRAK_CALL GetAcqStatus(int32_t index, TamrakAcqStatus *status);

/* A static English text for every status code above, "unknown status" for
 * any other value (ordinal 32). Never null; the caller must not free it. */
TAMRAK_API const char *TAMRAK_CALL GetStatusText(int32_t status);

/* The USB identity of the device at `position` in the enumeration order
 * (ordinal 33), without opening it as a device of the family. Returns
 * TAMRAK_OK, TAMRAK_E_NO_DEVICE (nothing at that position, or it could not
 * be asked), or TAMRAK_E_BAD_ARGUMENT (a null pointer). */
TAMRAK_API int32_t TAMRAK_CALL GetDeviceIds(int32_t position, uint16_t *vendorId, uint16_t *productId);

#ifdef __cplusplus
}
#endif

#endif /* TAMRAK_H */
