// The About box every program shows (template 100).
#pragma once

#include "dialog.h"

class CAboutDlg : public frame::Dialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(const frame::ProgramInfo& info, QWidget* parent = nullptr);

  static frame::DialogTemplate aboutTemplate(const frame::ProgramInfo& info);
  static const QString& legalNotice();
};
