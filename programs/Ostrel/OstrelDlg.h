// Ostrel's main dialog: a device, a DA channel, a voltage and "Set".
#pragma once

#include <cstdint>

#include "controls.h"
#include "main_dialog.h"

class COstrelDlg : public frame::MainDialog {
 public:
  explicit COstrelDlg(frame::Window* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  frame::DropDownList* deviceList = nullptr;
  int32_t deviceIndex = 0;  // set before each use
  float voltage = 0.0f;
  int daChannel = 0;
  frame::Button* setButton = nullptr;

  void onSet();

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
};
