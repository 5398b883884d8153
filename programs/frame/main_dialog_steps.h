// The main dialog's steps that are the same in both front ends, over the
// front end's own dialog and drop-down list (template parameters).
#pragma once

#include <cstdint>

#include "conversions.h"
#include "resource_ids.h"
#include "tamrak.h"

namespace frame {

// The devices found at start-up: enables the action button only when there
// is one, disables the stop button, fills the device list with "0", "1", …
// and selects "0". The count is taken once: devices attached later appear
// at the next start. Returns the count.
template <class List, class Dialog>
int setUpDevices(Dialog& dialog, int actionButton, int stopButton) {
  const int32_t found = FindUSBDAQ();
  const int count = found > 0 ? found : 0;
  if (actionButton != 0) dialog.enableItem(actionButton, count > 0);
  if (stopButton != 0) dialog.enableItem(stopButton, false);
  if (auto* list = dialog.template control<List>(IDC_DEVICE_LIST)) {
    for (int i = 0; i < count; ++i) list->addString(formatInt(i));
    list->setCurSel(0);  // nothing to select when the list is empty
  }
  return count;
}

// An action needs a selected entry of list `listId`: false, with the
// frame's message and the focus in the list, when `position` is -1.
template <class Dialog>
bool selectionGiven(Dialog& dialog, int listId, int position) {
  if (position >= 0) return true;
  dialog.showReport({Refusal::Selection});
  dialog.focusItem(listId);
  return false;
}

}  // namespace frame
