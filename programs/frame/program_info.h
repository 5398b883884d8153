// What the frame needs to know about one program: its name and the texts
// derived from it (About caption, About name line, the About menu entry),
// UTF-8.
#pragma once

#include <string>

#include "program_version.h"

namespace frame {

struct ProgramInfo {
  std::string name;           // "Ostrel": window class of texts, message captions
  std::string aboutCaption;   // "关于 Ostrel"
  std::string aboutNameLine;  // "Ostrel，1.0 版"
  std::string aboutEntry;     // string 101, "关于 Ostrel(&A)..."; empty adds no menu entry

  // The usual texts for a program called `name`.
  static ProgramInfo standard(const std::string& name) {
    return {name, "关于 " + name, name + "，1.0 版", "关于 " + name + "(&A)..."};
  }
};

// Version of every program (file and product version).
inline constexpr const char* kProgramVersion = TAMRAK_PROGRAM_VERSION;

// The name the programs register under. Nothing is ever read or written
// under it: the programs keep no settings.
inline constexpr const char* kRegistryKeyName = "应用程序向导生成的本地应用程序";

}  // namespace frame
