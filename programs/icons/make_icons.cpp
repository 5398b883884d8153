// Draws a program's icon at every size the programs ship, so that the
// committed PNGs can be made again:
//   tamrak_make_icons <icon> <output folder>
// where <icon> is tamrak (the frame's application icon) or tamrak-scope;
// it writes <output folder>/<icon>-<size>.png.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstring>

#include "icon_drawings.h"

namespace {

struct Icon {
  const char* name;
  void (*draw)(QPainter&, int);
};
constexpr Icon kIcons[] = {
    {"tamrak", tamrak_icons::drawApplicationIcon},
    {"tamrak-scope", tamrak_icons::drawScopeIcon},
};
constexpr int kSizes[] = {16, 24, 32, 48, 256};

QImage render(const Icon& icon, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  icon.draw(p, size);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const Icon* icon = nullptr;
  for (const Icon& candidate : kIcons)
    if (argc == 3 && std::strcmp(argv[1], candidate.name) == 0) icon = &candidate;
  if (icon == nullptr) {
    std::fprintf(stderr, "usage: tamrak_make_icons tamrak|tamrak-scope <output folder>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  for (int size : kSizes) {
    const QString path = QStringLiteral("%1/%2-%3.png")
                             .arg(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(icon->name))
                             .arg(size);
    if (!render(*icon, size).save(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
