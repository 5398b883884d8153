// Wendral's main dialog: a device, a DA channel, the point rate, the table
// of points and "Download And Run".
#pragma once

#include <QPushButton>
#include <cstdint>

#include "controls.h"
#include "main_dialog.h"

class CWendralDlg : public frame::MainDialog {
  Q_OBJECT
 public:
  explicit CWendralDlg(QWidget* parent = nullptr);

  // Members, bound to the controls by the data exchange.
  frame::DropDownList* deviceList = nullptr;
  int32_t deviceIndex = 0;  // set before each use
  int daChannel = 0;
  QPushButton* downloadButton = nullptr;
  frame::ReportList* waveList = nullptr;
  uint32_t waveSampleRate = 100000;

  void onDownload();

 protected:
  void doDataExchange(frame::DataExchange& dx) override;
  void onProgramInit() override;
};
