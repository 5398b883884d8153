/*
 * Describes the about box as a template filled from the given ProgramInfo and passes it to the
 * generic dialog class, which gets the same info.
 */
#include "about_dialog.h"

#include "resource_ids.h"

using frame::ControlKind;

const QString& CAboutDlg::legalNotice() {
  static const QString notice = QStringLiteral("版权所有 (C) 2026 Tamrak 开发者");
  return notice;
}

frame::DialogTemplate CAboutDlg::aboutTemplate(const frame::ProgramInfo& info) {
  return {frame::IDD_ABOUTBOX,
          info.aboutCaption,
          170,
          62,
          false,
          {
              {frame::IDC_STATIC, ControlKind::Icon, {}, 14, 14, 21, 20},
              {frame::IDC_STATIC, ControlKind::StaticNoPrefix, info.aboutNameLine, 42, 14, 114, 8},
              {frame::IDC_STATIC, ControlKind::Static, legalNotice(), 42, 26, 114, 8},
              {frame::IDOK, ControlKind::DefPushButton, QStringLiteral("确定"), 113, 41, 50, 14},
          }};
}

// The template is made before the base class exists, so it draws on `info` and not on the dialog's
// own state.
CAboutDlg::CAboutDlg(const frame::ProgramInfo& info, QWidget* parent)
    : frame::Dialog(aboutTemplate(info), info, parent) {}
