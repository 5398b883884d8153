// A dialog built from a template (Win32): the system's dialog from the
// in-memory template, its controls by id, the data exchange between
// controls and members, timers by identifier, the system menu's commands
// and the frame's standard message. The same operations as the Qt frame's,
// so that a program's dialog source builds against either.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "command_routes.h"
#include "controls.h"
#include "dialog_template.h"
#include "program_info.h"

namespace frame {

class DataExchange;
struct Report;
class Dialog;

// The owner of a frame window.
using Window = Dialog;

class Dialog {
 public:
  Dialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info,
         const ControlFactories& factories = {}, Window* parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally; the result endDialog() was given.
  INT_PTR exec();
  HWND hwnd() const { return hwnd_; }

  const ProgramInfo& programInfo() const { return info_; }
  int templateId() const { return template_.id; }

  // Controls by id; nullptr when the template has none with that id or the
  // control is a plain one (the data exchange reaches those by window).
  Control* item(int id) const;
  template <class T>
  T* control(int id) const {
    return dynamic_cast<T*>(item(id));
  }
  HWND itemWindow(int id) const;
  void enableItem(int id, bool enable);
  // Puts the focus into control `id`, its text selected when it is a box.
  void focusItem(int id);

  // Data exchange: true saves the controls into the members, false loads
  // the members into the controls. False when a box was refused.
  bool updateData(bool saving = true);

  // Timers: `id` is the program's own identifier; starting an id that runs
  // already restarts it with the new period.
  void setTimer(unsigned id, unsigned periodMs);
  bool killDialogTimer(unsigned id);
  bool timerRunning(unsigned id) const { return timers_.count(id) != 0; }

  // The system-command dispatch: the About command (any of its low four
  // bits set) opens the About box; false leaves the rest to the system.
  virtual bool onSysCommand(unsigned id);

  // Shows the frame's standard message for a refused box or list; a second
  // one while the first is open is not shown.
  void showReport(const Report& report);
  bool reportOpen() const { return reportOpen_; }

  // String resources: 101 is the About entry's text.
  std::string loadString(int id) const;

  // Sends command `id` as a click on push button `id` does.
  void command(int id);

  // The application icon (icon 128) at the system's large or small size.
  static HICON applicationIcon(bool large);

 protected:
  friend class DataExchange;
  virtual void doDataExchange(DataExchange& dx);
  // Runs once, when the window and its controls exist and before it shows.
  // The base loads the members into the controls. True lets the focus go
  // to the first control.
  virtual bool onInitDialog();
  virtual void onTimer(unsigned id);
  virtual void onOK();
  virtual void onCancel();
  void endDialog(INT_PTR result);
  // Routes a click on push button `id` to `handler`.
  void onCommand(int id, std::function<void()> handler);
  virtual void showAboutBox();

 private:
  static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
  void attachControls();

  DialogTemplate template_;
  ProgramInfo info_;
  Window* parent_;
  HWND hwnd_ = nullptr;
  std::map<int, std::unique_ptr<Control>> controls_;
  CommandRoutes commands_;
  std::map<unsigned, bool> timers_;
  bool reportOpen_ = false;
};

}  // namespace frame
