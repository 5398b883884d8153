// The data exchange's rules, apart from any control: one transfer moves
// every bound member one way (saving: the controls into the members;
// loading: the members into the controls); edit text converts with
// conversions.h; in the saving direction the first refused box shows the
// frame's message, gets the focus back and stops the transfer, so that
// that member and all after it keep their values. Each front end's
// DataExchange derives from this and reaches its own controls.
#pragma once

#include <cstdint>
#include <string>

#include "conversions.h"

namespace frame {

class ExchangeRules {
 public:
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }

  void text(int id, float& value);  // shown with %g, precision 6
  void text(int id, int32_t& value);
  void text(int id, uint32_t& value);
  void text(int id, uint8_t& value);
  // Range checks of the member just exchanged, in the saving direction.
  void minMaxInteger(int64_t value, int64_t low, int64_t high);
  void minMaxFloat(float value, float low, float high);

 protected:
  explicit ExchangeRules(bool saving) : saving_(saving) {}
  virtual ~ExchangeRules() = default;
  ExchangeRules(const ExchangeRules&) = delete;
  ExchangeRules& operator=(const ExchangeRules&) = delete;

  // The next step is on control `id`: false when the transfer has stopped.
  bool step(int id);

  // A drop-down list's selected position, -1 for none (both directions).
  template <class List>
  void exchangeSelection(List* list, int& value) {
    if (!list) return;
    if (saving_)
      value = list->getCurSel();
    else
      list->setCurSel(value);
  }

  // The front end's part: a box's text (false when there is no box `id`),
  // setting it, and showing a refusal with the focus back in box `id`.
  virtual bool boxText(int id, std::string& text) = 0;
  virtual void setBoxText(int id, const std::string& text) = 0;
  virtual void refuse(const Report& report, int id) = 0;

 private:
  void fail(const Report& report);
  template <class T, class Parse>
  void exchangeText(int id, T& value, Parse parse);

  bool saving_;
  bool failed_ = false;
  int lastId_ = 0;
};

}  // namespace frame
