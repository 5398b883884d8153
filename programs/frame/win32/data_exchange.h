// One transfer between a dialog's controls and its members, in one
// direction (Win32). In the saving direction the first refused box shows
// the standard message and stops the transfer: that member and all after
// it keep their values. The conversions are the frame's (conversions.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "conversions.h"
#include "dialog.h"

namespace frame {

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}

  bool saving() const { return saving_; }
  bool failed() const { return failed_; }

  // Binds control `id` to a member pointer (both directions).
  template <class T>
  void control(int id, T*& member) {
    if (failed_) return;
    lastId_ = id;
    member = dialog_.control<T>(id);
  }
  void checkBox(int id, int& value);    // 0 clear, 1 ticked (2: indeterminate)
  void comboIndex(int id, int& value);  // selected position, -1 for none
  void text(int id, float& value);      // shown with %g, precision 6
  void text(int id, int32_t& value);
  void text(int id, uint32_t& value);
  void text(int id, uint8_t& value);
  // Range checks of the member just exchanged, in the saving direction.
  void minMaxInteger(int64_t value, int64_t low, int64_t high);
  void minMaxFloat(float value, float low, float high);

 private:
  HWND box(int id);
  void fail(const Report& report);
  template <class T, class Parse>
  void exchangeText(int id, T& value, Parse parse);

  Dialog& dialog_;
  bool saving_;
  bool failed_ = false;
  int lastId_ = 0;
};

}  // namespace frame
