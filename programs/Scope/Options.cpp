#include "Options.h"

#include <QRegularExpression>

#include "channel_list.h"

namespace scope {

const QList<float>& inputRanges() {
  static const QList<float> ranges = [] {
    QList<float> r;
    for (const float v : tamrak::frontend::inputRanges()) r << v;
    return r;
  }();
  return ranges;
}

namespace {

QString usage() {
  return QStringLiteral(
             "Usage: TamrakScope [options]\n"
             "A live scope for a Tamrak device: plots the analog inputs, drives the\n"
             "outputs, records to CSV or HDF5.\n"
             "\n"
             "  --device N         device index, 0 to 127 (default 0)\n"
             "  --channels LIST    inputs to show, e.g. 0-3,8 (default 0-3)\n"
             "  --rate R           rows per second, 1 to %1 (default 100000)\n"
             "  --range V          input range in volts: %3 (default 10)\n"
             "  --run              start acquiring at once\n"
             "  --record FILE      record the run to FILE (with --run: from the start):\n"
             "                     HDF5 for a name ending .h5 or .hdf5, CSV otherwise\n"
             "  --da K=V           set DA channel K (0 to 3) to V volts (0 to 10) at start\n"
             "  --trigger N        trigger on input N (default: the first one shown)\n"
             "  --help             this text\n"
             "Rates above %2 rows/s are set but the device cannot deliver them: a warning says so.\n")
      .arg(kMaxRate)
      .arg(tamrak::frontend::kLineRate)
      .arg(QString::fromStdString(tamrak::frontend::inputRangesText()));
}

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
      result.text = usage();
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
      const auto mask = tamrak::frontend::parseChannelList(value.toStdString());
      if (!mask)
        error = QStringLiteral("--channels: '%1' is not a list of inputs 0 to 15 such as 0-3,8").arg(value);
      else
        o.channels = *mask;
    } else if (takeValue(args, i, QStringLiteral("--rate"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const qulonglong r = value.toULongLong(&ok);
      if (!ok || !tamrak::frontend::rateSettable(static_cast<long long>(r)))
        error =
            QStringLiteral("--rate: '%1' is not a rate of 1 to %2 rows per second").arg(value).arg(kMaxRate);
      o.rate = static_cast<uint32_t>(r);
      result.warning = QString::fromStdString(tamrak::frontend::rateWarning(static_cast<long long>(r)));
    } else if (takeValue(args, i, QStringLiteral("--range"), value, error)) {
      if (!error.isEmpty()) break;
      bool ok = false;
      const float v = value.toFloat(&ok);
      if (!ok || !inputRanges().contains(v))
        error = QStringLiteral("--range: '%1' is not one of the input ranges %2")
                    .arg(value, QString::fromStdString(tamrak::frontend::inputRangesText()));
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
      if (!ok || !(v >= 0.0f && v <= TAMRAK_DA_VOLTS_MAX))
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
