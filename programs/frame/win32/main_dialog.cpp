#include "main_dialog.h"

#include "main_dialog_steps.h"
#include "resource_ids.h"
#include "screenshot.h"
#include "win32_text.h"

namespace frame {

MainDialog::MainDialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info,
                       MainDialogOptions options, Window* parent)
    : Dialog(dialogTemplate, info, options.controls, parent), options_(options) {}

bool MainDialog::onInitDialog() {
  Dialog::onInitDialog();

  const std::string aboutEntry = loadString(IDS_ABOUTBOX);
  if (HMENU menu = GetSystemMenu(hwnd(), FALSE); menu && !aboutEntry.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, wideText(aboutEntry).c_str());
  }

  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(applicationIcon(true)));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(applicationIcon(false)));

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
