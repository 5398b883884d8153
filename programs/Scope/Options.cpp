#include "Options.h"

#include <QRegularExpression>

namespace scope {

const QList<float>& inputRanges() {
  static const QList<float> ranges{0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 24.0f};
  return ranges;
}

std::optional<uint16_t> parseChannelList(const QString& text) {
  static const QRegularExpression item(QStringLiteral("^(\\d{1,2})(?:-(\\d{1,2}))?$"));
  if (text.trimmed().isEmpty()) return std::nullopt;
  uint16_t mask = 0;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QRegularExpressionMatch m = item.match(part.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const int first = m.captured(1).toInt();
    const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
    if (first > 15 || last > 15 || last < first) return std::nullopt;
    for (int c = first; c <= last; ++c) mask = static_cast<uint16_t>(mask | (1u << c));
  }
  return mask;
}

QString channelListText(uint16_t mask) {
  QStringList parts;
  for (int c = 0; c < 16;) {
    if (!(mask & (1u << c))) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < 16 && (mask & (1u << (end + 1)))) ++end;
    parts << (end == c ? QString::number(c) : QStringLiteral("%1-%2").arg(c).arg(end));
    c = end + 1;
  }
  return parts.join(QLatin1Char(','));
}

namespace {

const char* const kUsage =
    "Usage: TamrakScope [options]\n"
    "A live scope for a Tamrak device: plots the analog inputs, drives the\n"
    "outputs, records to CSV or HDF5.\n"
    "\n"
    "  --device N         device index, 0 to 127 (default 0)\n"
    "  --channels LIST    inputs to show, e.g. 0-3,8 (default 0-3)\n"
    "  --rate R           rows per second, 1 to 1000000 (default 100000)\n"
    "  --range V          input range in volts: 0.5, 1, 2, 5, 10, 20 or 24 (default 10)\n"
    "  --run              start acquiring at once\n"
    "  --record FILE      record the run to FILE (with --run: from the start):\n"
    "                     HDF5 for a name ending .h5 or .hdf5, CSV otherwise\n"
    "  --da K=V           set DA channel K (0 to 3) to V volts (0 to 10) at start\n"
    "  --trigger N        trigger on input N (default: the first one shown)\n"
    "  --help             this text\n";

// "--name value" or "--name=value".
bool takeValue(const QStringList& args, int& i, const QString& name, QString& value, QString& error) {
  const QString& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      error = QStringLiteral("%1 needs a value").arg(name);
      return true;
    }
    value = args[++i];
    return true;
  }
  if (arg.startsWith(name + QLatin1Char('='))) {
    value = arg.mid(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

ParseResult parseOptions(const QStringList& args) {
  ParseResult result;
  Options& o = result.options;
  for (int i = 0; i < args.size() && result.error.isEmpty(); ++i) {
    const QString& arg = args[i];
    QString value;
    QString& error = result.error;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      result.help = true;
      result.text = QString::fromLatin1(kUsage);
      return result;
    }
    if (arg == QLatin1String("--run")) {
      o.run = true;
    } else if (takeValue(args, i, QStringLiteral("--device"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok || n < 0 || n > 127)
        error = QStringLiteral("--device: '%1' is not a device index (0 to 127)").arg(value);
      o.device = n;
      o.deviceGiven = true;
    } else if (takeValue(args, i, QStringLiteral("--channels"), value, error)) {
      if (!error.isEmpty()) break;
      const auto mask = parseChannelList(value);
      if (!mask || *mask == 0)
        error = QStringLiteral("--channels: '%1' is not a list of inputs 0 to 15 such as 0-3,8").arg(value);
      else
        o.channels = *mask;
    } else if (takeValue(args, i, QStringLiteral("--rate"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const qulonglong r = value.toULongLong(&ok);
      if (!ok || r < 1 || r > kMaxRate)
        error =
            QStringLiteral("--rate: '%1' is not a rate of 1 to %2 rows per second").arg(value).arg(kMaxRate);
      o.rate = static_cast<uint32_t>(r);
    } else if (takeValue(args, i, QStringLiteral("--range"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const float v = value.toFloat(&ok);
      if (!ok || !inputRanges().contains(v))
        error = QStringLiteral("--range: '%1' is not one of the input ranges 0.5, 1, 2, 5, 10, 20, 24")
                    .arg(value);
      o.range = v;
    } else if (takeValue(args, i, QStringLiteral("--record"), value, error)) {
      if (!error.isEmpty()) break;
      if (value.isEmpty()) error = QStringLiteral("--record needs a file name");
      o.record = value;
    } else if (takeValue(args, i, QStringLiteral("--da"), value, error)) {
      if (!error.isEmpty()) break;
      static const QRegularExpression da(QStringLiteral("^([0-3])=(.+)$"));
      const QRegularExpressionMatch m = da.match(value);
      bool ok = false;
      const float v = m.hasMatch() ? m.captured(2).toFloat(&ok) : 0.0f;
      if (!ok || !(v >= 0.0f && v <= 10.0f))
        error =
            QStringLiteral("--da: '%1' is not CHANNEL=VOLTS with a channel 0 to 3 and 0 to 10 V").arg(value);
      else
        o.da[static_cast<size_t>(m.captured(1).toInt())] = v;
    } else if (takeValue(args, i, QStringLiteral("--trigger"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok || n < 0 || n > 15)
        error = QStringLiteral("--trigger: '%1' is not an input 0 to 15").arg(value);
      o.trigger = n;
    } else {
      error = QStringLiteral("unknown argument '%1' (--help lists the options)").arg(arg);
    }
  }
  return result;
}

}  // namespace scope
