// The About box every program shows (template 100, about_template.h).
#pragma once

#include "dialog.h"

class CAboutDlg : public frame::Dialog {
 public:
  explicit CAboutDlg(const frame::ProgramInfo& info, frame::Window* parent = nullptr);

 protected:
  bool onInitDialog() override;
};
