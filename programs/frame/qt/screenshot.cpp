#include "screenshot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "about_dialog.h"
#include "dialog.h"
#include "resource_ids.h"

namespace frame {
namespace {

// Waits for the About box the dispatch opens, then grabs both windows.
void grabWhenAboutIsUp(Dialog* dialog, const QString& path) {
  auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
  if (!about) {
    QTimer::singleShot(50, dialog, [dialog, path] { grabWhenAboutIsUp(dialog, path); });
    return;
  }
  QTimer::singleShot(200, dialog, [dialog, about, path] {
    const QPixmap main = dialog->grab();
    const QPixmap box = about->grab();
    const int gap = 16;
    QImage sheet(main.width() + gap + box.width(), std::max(main.height(), box.height()),
                 QImage::Format_RGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + gap, 0, box);
    painter.end();
    if (!sheet.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    about->done(IDOK);
    dialog->done(IDCANCEL);
  });
}

}  // namespace

void scheduleScreenshotIfAsked(Dialog& dialog) {
  const QString path = qEnvironmentVariable("TAMRAK_SCREENSHOT");
  if (path.isEmpty()) return;
  Dialog* target = &dialog;
  QTimer::singleShot(300, target, [target, path] {
    QTimer::singleShot(50, target, [target, path] { grabWhenAboutIsUp(target, path); });
    target->onSysCommand(IDM_ABOUTBOX);  // runs the About box modally
  });
}

}  // namespace frame
