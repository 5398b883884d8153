#include "WendralDlg.h"

#include "WendralLogic.h"
#include "WendralResources.h"
#include "conversions.h"
#include "data_exchange.h"
#include "resource_ids.h"

CWendralDlg::CWendralDlg(frame::Window* parent)
    : frame::MainDialog(wendral::mainDialogTemplate(), wendral::programInfo(), {wendral::IDC_DOWNLOAD, 0},
                        parent) {
  onCommand(wendral::IDC_DOWNLOAD, [this] { onDownload(); });
}

void CWendralDlg::doDataExchange(frame::DataExchange& dx) {
  dx.control(frame::IDC_DEVICE_LIST, deviceList);
  dx.comboIndex(wendral::IDC_DA_CHANNEL, daChannel);
  dx.control(wendral::IDC_DOWNLOAD, downloadButton);
  dx.control(wendral::IDC_WAVE_LIST, waveList);
  dx.text(wendral::IDC_WAVE_RATE, waveSampleRate);
  // The device divides its clock by the rate: 0 is no rate.
  dx.minMaxInteger(waveSampleRate, 1, UINT32_MAX);
}

void CWendralDlg::onProgramInit() {
  waveList->insertColumn(0, "Index", frame::kFormatRight, 80);
  waveList->insertColumn(1, "WavePoint", frame::kFormatRight, 80);
  for (int i = 0; i < WendralLogic::kPoints; ++i) {
    waveList->insertItem(i, frame::formatInt(i));
    waveList->setItemText(i, 1, frame::formatFixed(WendralLogic::pointLevel(i)));
  }
}

void CWendralDlg::onDownload() {
  // A refused box shows its message; the press goes on with the members'
  // values.
  updateData(true);
  deviceIndex = deviceList->getCurSel();
  if (!requireSelection(frame::IDC_DEVICE_LIST, deviceIndex)) return;
  if (!requireSelection(wendral::IDC_DA_CHANNEL, daChannel)) return;
  // A rate of 0 was refused by the transfer with the range message; nothing
  // may reach the device with it.
  if (waveSampleRate == 0) return;
  WendralLogic::download(deviceIndex, static_cast<uint8_t>(daChannel & 0xFF), waveSampleRate);
}
