#include "dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "about_dialog.h"
#include "data_exchange.h"
#include "messages.h"
#include "resource_ids.h"
#include "template_builder.h"
#include "win32_text.h"

namespace frame {

namespace {

std::unique_ptr<Control> frameControl(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      return std::make_unique<Button>();
    case ControlKind::DropDown:
      return std::make_unique<DropDownList>();
    case ControlKind::ReportList:
      return std::make_unique<ReportList>();
    default:
      return nullptr;  // boxes and labels are reached by window
  }
}

// A font's Latin letters may set a label wider than the template's box
// (the templates were laid out for a narrower dialog font): the label grows
// to the right and down rather than wrap or cut its text off.
void fitLabel(HWND dialog, HWND label, const ControlTemplate& control) {
  HDC dc = GetDC(label);
  auto* font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font);
  const std::wstring text = wideText(control.text);
  RECT needed{0, 0, 0, 0};
  const UINT prefix = control.kind == ControlKind::StaticNoPrefix ? DT_NOPREFIX : 0;
  DrawTextW(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_SINGLELINE | prefix);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  RECT now{};
  GetClientRect(label, &now);
  if (needed.right <= now.right && needed.bottom <= now.bottom) return;
  SetWindowPos(label, nullptr, 0, 0, std::max(needed.right, now.right), std::max(needed.bottom, now.bottom),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Dialog::Dialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info,
               const ControlFactories& factories, Window* parent)
    : template_(dialogTemplate), info_(info), parent_(parent) {
  for (const ControlTemplate& control : template_.controls) {
    if (control.id == IDC_STATIC) continue;
    const auto own = factories.find(control.id);
    std::unique_ptr<Control> made = own != factories.end() ? own->second() : frameControl(control.kind);
    if (made) controls_[control.id] = std::move(made);
  }
}

Dialog::~Dialog() = default;

INT_PTR Dialog::exec() {
  std::map<int, DWORD> extra;
  for (const auto& [id, control] : controls_)
    if (control->extraStyle() != 0) extra[id] = control->extraStyle();
  const std::vector<DWORD> memory = buildTemplate(template_, extra);
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(memory.data()),
                                 parent_ ? parent_->hwnd() : nullptr, dialogProc,
                                 reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK Dialog::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    dialog->hwnd_ = hwnd;
  } else {
    dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!dialog) return FALSE;
  const INT_PTR result = dialog->handle(message, wParam, lParam);
  if (message == WM_NCDESTROY) dialog->hwnd_ = nullptr;
  return result;
}

void Dialog::attachControls() {
  for (const auto& [id, control] : controls_) control->attach(GetDlgItem(hwnd_, id), id);
  // Labels have no id to find them by: they follow the template's order.
  HWND child = GetWindow(hwnd_, GW_CHILD);
  for (const ControlTemplate& control : template_.controls) {
    if (!child) break;
    if (control.kind == ControlKind::Static || control.kind == ControlKind::StaticNoPrefix)
      fitLabel(hwnd_, child, control);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  // The template's list entries (drop-down lists).
  for (const ControlTemplate& control : template_.controls) {
    if (control.kind != ControlKind::DropDown) continue;
    if (auto* list = this->control<DropDownList>(control.id)) {
      for (const std::string& entry : control.items) list->addString(entry);
      list->setCurSel(-1);
    }
  }
}

INT_PTR Dialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      attachControls();
      return onInitDialog() ? TRUE : FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (lParam != 0 && code != BN_CLICKED) return FALSE;  // other notifications of a control
      // The main dialogs have no OK button: Enter in a box does nothing
      // there instead of ending the program.
      if (id == IDOK && !GetDlgItem(hwnd_, IDOK)) return TRUE;
      command(id);
      return TRUE;
    }
    case WM_TIMER: {
      const auto id = static_cast<unsigned>(wParam);
      if (timers_.count(id) == 0) return FALSE;
      onTimer(id);
      return TRUE;
    }
    case WM_SYSCOMMAND:
      return onSysCommand(static_cast<unsigned>(wParam)) ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(applicationIcon(true)));
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      const auto found = controls_.find(static_cast<int>(header->idFrom));
      LRESULT result = 0;
      if (found == controls_.end() || !found->second->notify(*header, result)) return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

Control* Dialog::item(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second.get();
}

HWND Dialog::itemWindow(int id) const { return hwnd_ ? GetDlgItem(hwnd_, id) : nullptr; }

void Dialog::enableItem(int id, bool enable) {
  if (HWND window = itemWindow(id)) EnableWindow(window, enable ? TRUE : FALSE);
}

void Dialog::focusItem(int id) {
  HWND window = itemWindow(id);
  if (!window) return;
  // As the dialog manager moves the focus: a box's text is selected.
  SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window), TRUE);
}

bool Dialog::updateData(bool saving) {
  DataExchange dx(*this, saving);
  doDataExchange(dx);
  return !dx.failed();
}

void Dialog::doDataExchange(DataExchange&) {}

bool Dialog::onInitDialog() {
  updateData(false);
  return true;
}

void Dialog::onCommand(int id, std::function<void()> handler) { commands_.route(id, std::move(handler)); }

// A command: the program's handler when it routed one, the platform's OK
// and cancel otherwise.
void Dialog::command(int id) {
  if (commands_.run(id)) return;
  if (id == IDOK) {
    onOK();
  } else if (id == IDCANCEL) {
    onCancel();
  }
}

void Dialog::onOK() {
  if (updateData(true)) endDialog(IDOK);
}

void Dialog::onCancel() { endDialog(IDCANCEL); }

void Dialog::endDialog(INT_PTR result) {
  for (const auto& [id, running] : timers_) KillTimer(hwnd_, id);
  timers_.clear();
  EndDialog(hwnd_, result);
}

void Dialog::setTimer(unsigned id, unsigned periodMs) {
  // SetTimer with a running id replaces it.
  if (SetTimer(hwnd_, id, periodMs, nullptr) != 0) timers_[id] = true;
}

bool Dialog::killDialogTimer(unsigned id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return false;
  KillTimer(hwnd_, id);
  timers_.erase(found);
  return true;
}

void Dialog::onTimer(unsigned) {}

bool Dialog::onSysCommand(unsigned id) {
  if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
    showAboutBox();
    return true;
  }
  return false;
}

void Dialog::showAboutBox() {
  CAboutDlg about(info_, this);
  about.exec();
}

void Dialog::showReport(const Report& report) {
  if (reportOpen_ || report.ok()) return;
  reportOpen_ = true;
  // The system's message box: its OK button is in the system's language.
  MessageBoxW(hwnd_, wideText(reportText(report)).c_str(), wideText(info_.name).c_str(),
              MB_OK | MB_ICONEXCLAMATION);
  reportOpen_ = false;
}

std::string Dialog::loadString(int id) const {
  if (id == IDS_ABOUTBOX) return info_.aboutEntry;
  return {};
}

HICON Dialog::applicationIcon(bool large) {
  const int size = GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                       size, size, LR_SHARED));
}

}  // namespace frame
