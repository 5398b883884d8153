// Haldrin's main dialog: the acquisition settings, the channel boxes,
// "Start" and the list of the acquired samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ResultList.h"
#include "controls.h"
#include "main_dialog.h"

class CHaldrinDlg : public frame::MainDialog {
 public:
  explicit CHaldrinDlg(frame::Window* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  frame::DropDownList* deviceList = nullptr;
  uint32_t aiSampleRate = 100000;
  frame::DropDownList* chanModeList = nullptr;
  uint32_t pointsPerChan = 1000;
  int32_t chanCount = 0;  // counted by "Start"
  std::array<int32_t, 16> chanSel{};
  uint16_t chanMask = 0;  // built by "Start"
  haldrin::ResultList* resultList = nullptr;
  int32_t deviceIndex = 0;  // set by "Start"
  int32_t chanMode = 1;     // set by "Start"
  float aiRange = 10.0f;
  uint8_t aiTrigSource = 0;

  void onStart();

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
  void onProgramInit() override;

 private:
  void emptyList();

  // The acquired block, allocated once (2 MB is too much for a stack).
  std::vector<float> data_;
};
