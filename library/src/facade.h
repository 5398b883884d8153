// The exported functions are a thin facade over the C++ core: each resolves
// the slot and calls in. This helper makes sure that no exception ever
// crosses the C boundary; an internal failure becomes the given status.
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
