// Wendral's main dialog: a device, a DA channel, the point rate, the table
// of points and "Download And Run".
#pragma once

#include <cstdint>

#include "controls.h"
#include "main_dialog.h"

class CWendralDlg : public frame::MainDialog {
 public:
  explicit CWendralDlg(frame::Window* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  frame::DropDownList* deviceList = nullptr;
  int32_t deviceIndex = 0;  // set before each use
  int daChannel = 0;
  frame::Button* downloadButton = nullptr;
  frame::ReportList* waveList = nullptr;
  uint32_t waveSampleRate = 100000;

  void onDownload();

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
  void onProgramInit() override;
};
