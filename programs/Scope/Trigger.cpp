/*
 * Searches one channel's values for a level crossing, carrying the last value seen from call to
 * call.
 */
#include "Trigger.h"

namespace scope {

size_t TriggerFinder::find(const float* values, size_t n) {
  if (n == 0) return 0;
  size_t i = 0;
  // With nothing to compare against, the first value only primes the search, so a lone value
  // returns n.
  if (!havePrevious_) {
    previous_ = values[0];
    havePrevious_ = true;
    i = 1;
  }
  float before = previous_;
  if (edge_ == Edge::Rising) {
    for (; i < n; ++i) {
      const float v = values[i];
      if (before < level_ && v >= level_) {
        previous_ = v;
        return i;
      }
      before = v;
    }
  } else {
    for (; i < n; ++i) {
      const float v = values[i];
      if (before > level_ && v <= level_) {
        previous_ = v;
        return i;
      }
      before = v;
    }
  }
  previous_ = before;
  return n;
}

}  // namespace scope
