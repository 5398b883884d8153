// The application object: exactly one per program, a global constructed
// before main. run() sets up the front end (qt/: the Qt application, its
// names and icon; win32/: the common controls) and calls initInstance(),
// which runs the main dialog modally and returns false to end the program.
#pragma once

#include "program_info.h"

namespace frame {

class Dialog;

class Application {
 public:
  explicit Application(ProgramInfo info);
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* instance();

  // The front end's own (qt/application.cpp, win32/application.cpp).
  int run(int argc, char** argv);

  const ProgramInfo& info() const { return info_; }
  Dialog* mainWindow() const { return mainWindow_; }
  void setMainWindow(Dialog* window) { mainWindow_ = window; }

 protected:
  // Runs the program; true would enter the front end's event loop afterwards.
  virtual bool initInstance() = 0;

 private:
  ProgramInfo info_;
  Dialog* mainWindow_ = nullptr;
};

}  // namespace frame
