// Application::run over Win32: the common controls and the message loop.
#include "application.h"

#include <windows.h>

#include <commctrl.h>

namespace frame {

int Application::run(int, char**) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const bool enterLoop = initInstance();
  mainWindow_ = nullptr;
  if (!enterLoop) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace frame
