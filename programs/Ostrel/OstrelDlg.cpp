#include "OstrelDlg.h"

#include "OstrelLogic.h"
#include "OstrelResources.h"
#include "data_exchange.h"
#include "resource_ids.h"

COstrelDlg::COstrelDlg(frame::Window* parent)
    : frame::MainDialog(ostrel::mainDialogTemplate(), ostrel::programInfo(), {ostrel::IDC_SET, 0}, parent) {
  onCommand(ostrel::IDC_SET, [this] { onSet(); });
}

void COstrelDlg::doDataExchange(frame::DataExchange& dx) {
  dx.control(frame::IDC_DEVICE_LIST, deviceList);
  dx.text(ostrel::IDC_VOLTAGE, voltage);
  dx.comboIndex(ostrel::IDC_DA_CHANNEL, daChannel);
  dx.control(ostrel::IDC_SET, setButton);
}

void COstrelDlg::onSet() {
  // A refused box shows its message; the press goes on with the members'
  // values.
  updateData(true);
  deviceIndex = deviceList->getCurSel();
  // A list whose text names no entry has no channel or device to use: the
  // press is refused before anything reaches a device.
  if (!requireSelection(frame::IDC_DEVICE_LIST, deviceIndex)) return;
  if (!requireSelection(ostrel::IDC_DA_CHANNEL, daChannel)) return;
  OstrelLogic::setLevel(deviceIndex, static_cast<uint8_t>(daChannel & 0xFF), voltage);
}
