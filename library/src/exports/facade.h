// The exported functions are a thin facade over the C++ core: each is one
// call into the core under this guard, so that no exception ever crosses the
// C boundary. An internal failure (an exception the core did not expect)
// becomes the given status: TAMRAK_E_INTERNAL where the function has no
// status of its own that says "it did not happen".
#pragma once

#include <exception>
#include <utility>

namespace tamrak {

template <typename Result, typename Body>
Result guarded(Result onFailure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return onFailure;
  }
}

template <typename Body>
void guardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace tamrak
