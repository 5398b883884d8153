// What the frame needs to know about one program: its name and the texts
// derived from it (About caption, About name line, the About menu entry).
#pragma once

#include <QString>

namespace frame {

struct ProgramInfo {
  QString name;           // "Ostrel": window class of texts, message captions
  QString aboutCaption;   // "关于 Ostrel"
  QString aboutNameLine;  // "Ostrel，1.0 版"
  QString aboutEntry;     // string 101, "关于 Ostrel(&A)..."; empty adds no menu entry

  // The usual texts for a program called `name`.
  static ProgramInfo standard(const QString& name) {
    return {name, QStringLiteral("关于 ") + name, name + QStringLiteral("，1.0 版"),
            QStringLiteral("关于 ") + name + QStringLiteral("(&A)...")};
  }
};

// Version of every program (file and product version).
inline constexpr const char* kProgramVersion = "1.0.0.1";

// The name the programs register under. Nothing is ever read or written
// under it: the programs keep no settings.
inline const QString& registryKeyName() {
  static const QString name = QStringLiteral("应用程序向导生成的本地应用程序");
  return name;
}

}  // namespace frame
