// Resource and command numbers shared by the five programs, so that every
// program's templates and handlers use the same ones.
#pragma once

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
