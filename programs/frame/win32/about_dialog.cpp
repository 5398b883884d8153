#include "about_dialog.h"

#include "about_template.h"
#include "screenshot.h"

CAboutDlg::CAboutDlg(const frame::ProgramInfo& info, frame::Window* parent)
    : frame::Dialog(frame::aboutTemplate(info), info, {}, parent) {}

bool CAboutDlg::onInitDialog() {
  const bool focusFirst = frame::Dialog::onInitDialog();
  frame::scheduleAboutScreenshotIfAsked(*this);
  return focusFirst;
}
