// The application object: run() sets the names and the version, hands the
// instance initialisation over and ends with 0 when it returns false.
// Plain main: the test needs to own the Qt application's construction.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "application.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what);
    ++failures;
  }
}

class ProbeApp : public frame::Application {
 public:
  ProbeApp() : frame::Application(frame::ProgramInfo::standard("Probe")) {}
  int initCalls = 0;

 protected:
  bool initInstance() override {
    ++initCalls;
    expect(instance() == this, "the one instance");
    expect(QApplication::organizationName() == QString::fromUtf8("应用程序向导生成的本地应用程序"),
           "organisation name");
    expect(QApplication::applicationName() == "Probe", "application name");
    expect(QApplication::applicationVersion() == "1.0.0.1", "version 1.0.0.1");
    const QIcon icon = QApplication::windowIcon();
    expect(!icon.isNull(), "window icon set");
    for (int size : {16, 24, 32, 48, 256})
      expect(icon.availableSizes().contains(QSize(size, size)), "icon in every size");
    return false;  // end without an event loop
  }
};

ProbeApp theApp;

}  // namespace

int main(int argc, char** argv) {
  const int status = theApp.run(argc, argv);
  expect(status == 0, "run() returns 0");
  expect(theApp.initCalls == 1, "initInstance() ran once");
  expect(theApp.mainWindow() == nullptr, "no main window after the end");
  std::printf("%s\n", failures == 0 ? "application_test: passed" : "application_test: failed");
  return failures == 0 ? 0 : 1;
}
