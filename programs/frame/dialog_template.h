// Dialog templates as data: each control with its id, kind, text and its
// rectangle in dialog units, in template order (which is the tab order).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace frame {

enum class ControlKind {
  PushButton,      // ordinary push button
  DefPushButton,   // the dialog's default button
  Static,          // static text, left-aligned
  StaticNoPrefix,  // static text that shows '&' as it stands
  Icon,            // the application icon
  Edit,            // single-line edit box with border, horizontal auto-scroll
  DropDown,        // drop-down list with an edit field and a vertical scroll bar
  CheckBox,        // two-state check box, ticked by clicking
  GroupBox,        // frame with a title around other controls
  ReportList,      // list view in report view, with border
};

// Extra style bits a control may carry.
enum ControlStyle : unsigned {
  kNoStyle = 0,
  kSorted = 1u << 0,  // drop-down list: entries kept in sorted order
};

// Makes a program's own widget for a control of the template (a list view
// over the program's own data, say) as a child of `parent`.
using ControlFactory = std::function<QWidget*(QWidget* parent)>;

struct ControlTemplate {
  int id;
  ControlKind kind;
  QString text;
  int x, y, width, height;  // dialog units
  QStringList items = {};   // initial list entries (drop-down lists)
  unsigned style = kNoStyle;
  // Empty: the frame's widget for `kind`. Otherwise the program's; the frame
  // places it all the same, files it under `id` and gives it its tab stop.
  ControlFactory make = {};
};

struct DialogTemplate {
  int id;
  QString caption;
  int width, height;          // client area, dialog units
  bool sizingBorder = false;  // false: fixed modal frame
  std::vector<ControlTemplate> controls;
};

}  // namespace frame
