#include "main_dialog.h"

#include "conversions.h"
#include "resource_ids.h"
#include "screenshot.h"
#include "tamrak.h"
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

  // The count is taken once: devices attached later appear at the next start.
  const int32_t found = FindUSBDAQ();
  deviceCount_ = found > 0 ? found : 0;

  if (options_.actionButton != 0) enableItem(options_.actionButton, deviceCount_ > 0);
  if (options_.stopButton != 0) enableItem(options_.stopButton, false);

  if (auto* list = control<DropDownList>(IDC_DEVICE_LIST)) {
    for (int i = 0; i < deviceCount_; ++i) list->addString(formatInt(i));
    list->setCurSel(0);  // nothing to select when the list is empty
  }

  onProgramInit();
  updateData(false);
  scheduleScreenshotIfAsked(*this);
  return true;
}

bool MainDialog::requireSelection(int listId, int position) {
  if (position >= 0) return true;
  showReport({Refusal::Selection});
  focusItem(listId);
  return false;
}

}  // namespace frame
