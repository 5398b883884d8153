// The main dialog's share of the frame (Win32): the common initialisation
// (About entry in the system menu, icons, the device count, the action
// buttons, the device list) and the refusal of an action when a list has
// no selected position.
#pragma once

#include "dialog.h"

namespace frame {

struct MainDialogOptions {
  int actionButton = 0;            // enabled when a device was found, disabled otherwise; 0: none
  int stopButton = 0;              // disabled at start; 0: none
  ControlFactories controls = {};  // the program's own controls, by id
};

class MainDialog : public Dialog {
 public:
  MainDialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info, MainDialogOptions options,
             Window* parent = nullptr);

  // The number of devices found at initialisation.
  int deviceCount() const { return deviceCount_; }

 protected:
  bool onInitDialog() override;
  // The program's own start-up steps, run before the final loading transfer.
  virtual void onProgramInit() {}
  // An action needs a selected entry of list `listId`: false, with the
  // frame's message, when `position` is -1. The action is then refused and
  // sends nothing.
  bool requireSelection(int listId, int position);

 private:
  MainDialogOptions options_;
  int deviceCount_ = 0;
};

}  // namespace frame
