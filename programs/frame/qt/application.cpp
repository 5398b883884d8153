#include "application.h"

#include <QApplication>

#include "dialog.h"

namespace frame {

static Application* theInstance = nullptr;

Application::Application(ProgramInfo info) : info_(std::move(info)) { theInstance = this; }

Application::~Application() {
  if (theInstance == this) theInstance = nullptr;
}

Application* Application::instance() { return theInstance; }

int Application::run(int argc, char** argv) {
  QApplication app(argc, argv);
  // The organisation name stands where the registry key name stood; the
  // programs keep no settings, so nothing ever uses it for storage.
  QApplication::setOrganizationName(qtText(kRegistryKeyName));
  QApplication::setApplicationName(qtText(info_.name));
  QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
  QApplication::setDesktopFileName(qtText(info_.name));
  QApplication::setWindowIcon(Dialog::applicationIcon());

  const bool enterLoop = initInstance();
  mainWindow_ = nullptr;
  return enterLoop ? QApplication::exec() : 0;
}

}  // namespace frame
