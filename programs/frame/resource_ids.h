// Resource and command numbers shared by the five programs, so that every
// program's templates and handlers use the same ones.
#pragma once

#ifdef _WIN32
// The system names the same numbers as macros; here they are the frame's
// constants, so that the program sources read the same on both systems.
#include <windows.h>
#undef IDOK
#undef IDCANCEL
#undef SC_MINIMIZE
#undef SC_CLOSE
#endif

namespace frame {

inline constexpr int IDD_ABOUTBOX = 100;   // About dialog template
inline constexpr int IDS_ABOUTBOX = 101;   // text of the About menu entry
inline constexpr int IDD_MAIN = 102;       // every program's main dialog template
inline constexpr int IDR_MAINFRAME = 128;  // application icon

inline constexpr unsigned IDM_ABOUTBOX = 0x0010;  // system command that opens the About box
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;  // a control nobody addresses
inline constexpr int IDC_DEVICE_LIST = 1000;

}  // namespace frame
