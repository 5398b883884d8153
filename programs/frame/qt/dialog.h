// A dialog built from a template: its controls by id, the data exchange
// between controls and members, timers by identifier, the system menu
// (offered as the dialog's context menu) and the frame's standard message.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "command_routes.h"
#include "dialog_template.h"
#include "dialog_units.h"
#include "program_info.h"
#include "qt_text.h"

class QMenu;

namespace frame {

class DataExchange;
struct Report;

// The parent of a frame window.
using Window = QWidget;

// Makes a program's own widget for a control of the template (a list view
// over the program's own data, say) as a child of `parent`; the frame
// places it all the same, files it under its id and gives it its tab stop.
using ControlFactory = std::function<QWidget*(QWidget* parent)>;
using ControlFactories = std::map<int, ControlFactory>;

// The factory for a program's control class T (constructed from its parent).
template <class T>
QWidget* makeControl(QWidget* parent) {
  return new T(parent);
}

struct MenuEntry {
  unsigned id = 0;  // 0 for a separator
  QString text;
};

class Dialog : public QDialog {
  Q_OBJECT
 public:
  Dialog(const DialogTemplate& dialogTemplate, const ProgramInfo& info,
         const ControlFactories& factories = {}, QWidget* parent = nullptr);
  ~Dialog() override;

  const ProgramInfo& programInfo() const { return info_; }
  const DialogUnits& dialogUnits() const { return units_; }
  int templateId() const { return templateId_; }

  // Controls by id; nullptr when the template has none with that id.
  QWidget* item(int id) const;
  template <class T>
  T* control(int id) const {
    return qobject_cast<T*>(item(id));
  }
  void enableItem(int id, bool enable);
  // Puts the focus into control `id`, its text selected when it is a box.
  void focusItem(int id);
  // The id of the control that `widget` is or lies inside; -1 for none.
  int itemId(const QWidget* widget) const;

  // Data exchange: true saves the controls into the members, false loads
  // the members into the controls. False when a box was refused.
  bool updateData(bool saving = true);

  // Timers: `id` is the program's own identifier; starting an id that runs
  // already restarts it with the new period.
  void setTimer(unsigned id, unsigned periodMs);
  bool killDialogTimer(unsigned id);
  bool timerRunning(unsigned id) const { return timers_.count(id) != 0; }

  // The window's system menu: the close entry, and the About entry that
  // the main dialog's initialisation appends. Shown as the context menu.
  QList<MenuEntry>& systemMenu() { return systemMenu_; }
  QMenu* createSystemMenu(QWidget* parent);  // the menu as shown; caller owns it
  // Shows the system menu and dispatches the chosen command.
  void showSystemMenu(const QPoint& globalPos);
  // The system-command dispatch: the About command (any of its low four
  // bits set) opens the About box, the rest is the default handling.
  virtual void onSysCommand(unsigned id);

  // Shows the frame's standard modal message for a refused box or list.
  // A second one while the first is open is not shown (a timer's transfer
  // must not pile them up).
  void showReport(const Report& report);
  bool reportOpen() const { return reportOpen_; }

  // String resources: 101 is the About entry's text.
  std::string loadString(int id) const;
  // The application icon (icon 128).
  static QIcon applicationIcon();

  // Sends command `id` as a click on push button `id` does.
  void command(int id);

  void accept() override;  // the OK command
  void reject() override;  // the cancel command: Exit, Escape, closing the window
  void setVisible(bool visible) override;

 protected:
  friend class DataExchange;
  virtual void doDataExchange(DataExchange& dx);
  // Runs once, before the dialog first shows. The base loads the members
  // into the controls. Return true to let focus go to the first control.
  virtual bool onInitDialog();
  virtual void onTimer(unsigned id);
  virtual void onOK();
  virtual void onCancel();
  void endDialog(int result) { done(result); }
  // Routes a click on push button `id` to `handler`.
  void onCommand(int id, std::function<void()> handler);

  void timerEvent(QTimerEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  virtual void defaultSysCommand(unsigned id);
  virtual void showAboutBox();

 private:
  QWidget* createControl(const ControlTemplate& control);

  ProgramInfo info_;
  int templateId_;
  DialogUnits units_;
  std::map<int, QWidget*> controls_;
  CommandRoutes commands_;
  std::map<unsigned, int> timers_;  // program id -> Qt timer id
  QList<MenuEntry> systemMenu_;
  bool initialised_ = false;
  bool reportOpen_ = false;
};

}  // namespace frame
