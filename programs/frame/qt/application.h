// The application object: exactly one per program, a global constructed
// before main. run() sets up the Qt application and calls initInstance(),
// which runs the main dialog modally and returns false to end the program.
#pragma once

#include <QString>

#include "program_info.h"

class QWidget;

namespace frame {

class Application {
 public:
  explicit Application(ProgramInfo info);
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application* instance();

  int run(int argc, char** argv);

  const ProgramInfo& info() const { return info_; }
  QWidget* mainWindow() const { return mainWindow_; }
  void setMainWindow(QWidget* window) { mainWindow_ = window; }

 protected:
  // Runs the program; true would enter an event loop afterwards.
  virtual bool initInstance() = 0;

 private:
  ProgramInfo info_;
  QWidget* mainWindow_ = nullptr;
};

}  // namespace frame
