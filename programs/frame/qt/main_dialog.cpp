#include "main_dialog.h"

#include "controls.h"
#include "main_dialog_steps.h"
#include "resource_ids.h"
#include "screenshot.h"

namespace frame {

MainDialog::MainDialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info,
                       MainDialogOptions options, QWidget* parent)
    : Dialog(dialogTemplate, info, options.controls, parent), options_(options) {}

bool MainDialog::onInitDialog() {
  Dialog::onInitDialog();

  const std::string aboutEntry = loadString(IDS_ABOUTBOX);
  if (!aboutEntry.empty()) {
    systemMenu().append(MenuEntry{0, {}});
    systemMenu().append(MenuEntry{IDM_ABOUTBOX, qtText(aboutEntry)});
  }

  setWindowIcon(applicationIcon());

  deviceCount_ = setUpDevices<DropDownList>(*this, options_.actionButton, options_.stopButton);

  onProgramInit();
  updateData(false);
  scheduleScreenshotIfAsked(*this);
  return true;
}

bool MainDialog::requireSelection(int listId, int position) {
  return selectionGiven(*this, listId, position);
}

}  // namespace frame
