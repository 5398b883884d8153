// Corvane's main dialog: the acquisition settings, the channel boxes, the
// value, digital and counter boxes refreshed every 80 ms, "Start" and
// "Stop".
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controls.h"
#include "main_dialog.h"

class CSarnCorvaneDlg : public frame::MainDialog {
 public:
  explicit CSarnCorvaneDlg(frame::Window* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  uint32_t aiSampleRate = 0;
  frame::DropDownList* deviceList = nullptr;
  int32_t deviceIndex = 0;  // set by "Start"
  frame::Button* startButton = nullptr;
  frame::Button* stopButton = nullptr;
  std::array<int32_t, 16> chanSel{};
  uint16_t chanMask = 0;  // built by "Start"
  int32_t chanCount = 0;  // counted by "Start"
  bool running = false;
  std::array<float, 16> aiValues{};
  std::array<int32_t, 8> doBits{};
  std::array<int32_t, 8> diBits{};
  uint32_t pointsPerTick = 0;  // computed by "Start"
  std::array<uint32_t, 4> counterReadings{};
  int32_t aiFifoFree = 0;
  float aiRange = 10.0f;
  int32_t chanMode = 1;
  uint8_t aiTrigSource = 0;

  void onStart();
  void onStop();

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
  void onProgramInit() override;
  void onTimer(unsigned id) override;
  void onCancel() override;  // Exit, Escape, closing the window

 private:
  // The boxes a transfer covers. A tick moves only what it owns: the Dout
  // boxes in, the readings out. The setting and "ai" boxes are left as the
  // user has them, so that their text stays on the screen for the next
  // "Start" and a box being edited never brings up a message per tick.
  enum class Scope { All, Tick };
  bool transfer(bool saving, Scope scope);
  void stopSteps();

  Scope scope_ = Scope::All;
  // The tick's sample block, allocated once (2 MB is too much for a stack).
  std::vector<float> data_;
};
