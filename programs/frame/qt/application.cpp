// Application::run over Qt: the application object, its names, version and icon.
#include "application.h"

#include <QApplication>

#include "dialog.h"

namespace frame {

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
