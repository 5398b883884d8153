// Thin wrappers over the kernel's native AIO system calls (no libaio needed):
// gadgetfs and FunctionFS endpoint files queue one USB request per iocb, so a
// writer keeps several transfers in flight without threads and in order.
#pragma once

#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tamrak::gadget::aio {

inline int setup(unsigned events, aio_context_t* ctx) {
  return static_cast<int>(syscall(SYS_io_setup, events, ctx));
}
inline int destroy(aio_context_t ctx) { return static_cast<int>(syscall(SYS_io_destroy, ctx)); }
inline int submit(aio_context_t ctx, long n, iocb** cbs) {
  return static_cast<int>(syscall(SYS_io_submit, ctx, n, cbs));
}
inline int cancel(aio_context_t ctx, iocb* cb, io_event* result) {
  return static_cast<int>(syscall(SYS_io_cancel, ctx, cb, result));
}
inline int getevents(aio_context_t ctx, long minNr, long nr, io_event* events, timespec* timeout) {
  return static_cast<int>(syscall(SYS_io_getevents, ctx, minNr, nr, events, timeout));
}

}  // namespace tamrak::gadget::aio
