// A counted reference to the library's own module (shared object or DLL).
// A reader thread runs library code until it is joined; while it exists the
// library holds one of these, so that a host that unloads the library (a
// plug-in host, a ctypes script) does not unmap that code under it.
#pragma once

namespace tamrak {

// Null when the platform cannot tell (a static build); releasing null is a
// no-op.
void* acquireModuleRef();
// Must not run on a thread whose code is in this module after the call
// returns, unless the caller itself holds another reference: called only by
// threads inside an export, whose host holds the library loaded.
void releaseModuleRef(void* ref);

}  // namespace tamrak
