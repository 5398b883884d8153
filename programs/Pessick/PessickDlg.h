// Pessick's main dialog: "Start", "Stop", eight output and eight input
// boxes refreshed every 100 ms.
#pragma once

#include <array>
#include <cstdint>

#include "controls.h"
#include "main_dialog.h"

class CPessickDlg : public frame::MainDialog {
 public:
  explicit CPessickDlg(frame::Window* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  frame::DropDownList* deviceList = nullptr;
  int32_t deviceIndex = 0;  // set by "Start"
  std::array<int32_t, 8> doBits{};
  std::array<int32_t, 8> diBits{};
  frame::Button* startButton = nullptr;
  frame::Button* stopButton = nullptr;

  void onStart();
  void onStop();
  bool running() const { return running_; }

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
  void onProgramInit() override;
  void onTimer(unsigned id) override;
  // Exit is the frame's cancel: the dialog ends as it stands, and a device
  // left acquiring stays open until the program ends right afterwards.

 private:
  void stopSteps();
  bool running_ = false;
};
