// Reads the library's transfer trace (TAMRAK_TRACE): the command packets
// that reached the virtual devices since the last mark().
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace programs_test {

struct OutPacket {
  int device = -1;
  bool ok = false;
  QByteArray data;
};

class TraceReader {
 public:
  // The file named by TAMRAK_TRACE.
  TraceReader();
  // Forgets everything traced so far.
  void mark();
  // The OUT transfers on the command endpoint since the mark, in order.
  QList<OutPacket> outPackets() const;
  // The same packets' bytes as "0A 38 00 01" strings.
  QStringList outHex() const;

 private:
  QString path_;
  qint64 offset_ = 0;
};

// Bytes as two-digit uppercase hex separated by single spaces.
QString hex(const QByteArray& bytes);

}  // namespace programs_test
