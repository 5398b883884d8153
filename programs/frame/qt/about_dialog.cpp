#include "about_dialog.h"

#include "about_template.h"

CAboutDlg::CAboutDlg(const frame::ProgramInfo& info, QWidget* parent)
    : frame::Dialog(frame::aboutTemplate(info), info, {}, parent) {}
