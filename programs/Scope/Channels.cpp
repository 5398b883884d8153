#include "Channels.h"

#include <QPainter>
#include <QPixmap>

namespace scope {

QColor channelColour(int channel) {
  // Bright enough on the dark screen, neighbours far apart in hue.
  static const QRgb colours[kChannels] = {0xffe14d, 0x4dd2ff, 0xff5ca8, 0x66e06a, 0xff9a3c, 0xb58cff,
                                          0x3cf0c8, 0xff6b6b, 0xc8e65a, 0x6b9bff, 0xf08cf0, 0xa0a0a0,
                                          0xffc8a0, 0x7affff, 0xe0b050, 0xffffff};
  return QColor::fromRgb(colours[static_cast<unsigned>(channel) % kChannels]);
}

QIcon channelSwatch(int channel) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.setBrush(channelColour(channel));
  p.drawRect(0, 0, 11, 11);
  return QIcon(pixmap);
}

}  // namespace scope
