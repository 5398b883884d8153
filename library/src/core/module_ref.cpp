#include "core/module_ref.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tamrak {

#if defined(_WIN32)

void* acquireModuleRef() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&acquireModuleRef)),
                          &module)) {
    return nullptr;
  }
  return module;
}

void releaseModuleRef(void* ref) {
  if (ref != nullptr) FreeLibrary(static_cast<HMODULE>(ref));
}

#else

void* acquireModuleRef() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&acquireModuleRef), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  // Already loaded (this code runs from it): only the count goes up. In an
  // executable linked statically this names the executable, which is harmless.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void releaseModuleRef(void* ref) {
  if (ref != nullptr) dlclose(ref);
}

#endif

}  // namespace tamrak
