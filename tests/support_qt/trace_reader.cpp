#include "trace_reader.h"

#include <QFile>
#include <QRegularExpression>

namespace programs_test {

TraceReader::TraceReader() : path_(qEnvironmentVariable("TAMRAK_TRACE")) {}

void TraceReader::mark() {
  QFile file(path_);
  offset_ = file.exists() ? file.size() : 0;
}

QList<OutPacket> TraceReader::outPackets() const {
  QList<OutPacket> packets;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return packets;
  file.seek(offset_);
  static const QRegularExpression line(
      QStringLiteral("^OUT dev=(\\d+) ep=0x02 ok=([01]) data=([0-9A-F]{2}(?: [0-9A-F]{2})*)$"));
  while (!file.atEnd()) {
    const QString text = QString::fromLatin1(file.readLine()).trimmed();
    const QRegularExpressionMatch match = line.match(text);
    if (!match.hasMatch()) continue;
    OutPacket packet;
    packet.device = match.captured(1).toInt();
    packet.ok = match.captured(2) == QLatin1String("1");
    packet.data = QByteArray::fromHex(match.captured(3).toLatin1());
    packets.append(packet);
  }
  return packets;
}

QStringList TraceReader::outHex() const {
  QStringList list;
  for (const OutPacket& packet : outPackets()) list.append(hex(packet.data));
  return list;
}

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

}  // namespace programs_test
