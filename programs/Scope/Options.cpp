#include "Options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "channel_list.h"
#include "si_number.h"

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

namespace frontend = tamrak::frontend;

// "OPTION is WHAT, not 'TEXT'": the command-line tool's words.
QString refusal(const QString& option, const QString& what, const QString& text) {
  return QStringLiteral("%1 is %2, not '%3'").arg(option, what, text);
}

QString rangesText() { return QString::fromStdString(frontend::inputRangesText()); }

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption device{QStringLiteral("device"), QStringLiteral("device index, 0 to 127 (default 0)"),
                            QStringLiteral("N")};
  QCommandLineOption channels{QStringLiteral("channels"),
                              QStringLiteral("inputs to show, such as 0-3,8 (default 0-3)"),
                              QStringLiteral("LIST")};
  QCommandLineOption rate{
      QStringLiteral("rate"),
      QStringLiteral("rows per second from 1 to %1 (such as 1M, 250k or 1e6; default 100000); "
                     "above %2 the device cannot deliver them")
          .arg(kMaxRate)
          .arg(frontend::kLineRate),
      QStringLiteral("RATE")};
  QCommandLineOption range{QStringLiteral("range"),
                           QStringLiteral("input range in volts: %1 (default 10)").arg(rangesText()),
                           QStringLiteral("VOLTS")};
  QCommandLineOption run{QStringLiteral("run"), QStringLiteral("start acquiring at once")};
  QCommandLineOption record{QStringLiteral("record"),
                            QStringLiteral("record the run to FILE (with --run: from the start): HDF5 for a "
                                           "name ending .h5 or .hdf5, CSV otherwise"),
                            QStringLiteral("FILE")};
  QCommandLineOption da{QStringLiteral("da"),
                        QStringLiteral("set DA channel K (0 to 3) to V volts (0 to 10) at start; repeatable"),
                        QStringLiteral("K=V")};
  QCommandLineOption triggerInput{
      QStringLiteral("trigger-input"),
      QStringLiteral("the input the scope's own trigger watches, 0 to 15 (default: the first shown)"),
      QStringLiteral("N")};
  // The old name, refused so that it cannot be taken for the device trigger
  // (`tamrak acquire --trigger soft|external`).
  QCommandLineOption oldTrigger{QStringLiteral("trigger"), QString(), QStringLiteral("N")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this text")};

  Parser() {
    parser.setApplicationDescription(QStringLiteral(
        "A live scope for a Tamrak device: plots the analog inputs, drives the outputs, records "
        "to CSV or HDF5.\nNumbers follow the tamrak tool's rules (tamrak(1)): --rate 1M, "
        "--channels 0-3,8."));
    oldTrigger.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({device, channels, rate, range, run, record, da, triggerInput, oldTrigger, help});
  }

  QString helpText() {
    // Asked without an application object: the usage line names the program itself.
    QString text = parser.helpText();
    const qsizetype options = text.indexOf(QStringLiteral("[options]"));
    if (text.startsWith(QStringLiteral("Usage: ")) && options > 0)
      text.replace(0, options, QStringLiteral("Usage: TamrakScope "));
    return text;
  }
};

// Each value by its rule; the first refusal wins.
QString readValues(Parser& p, Options& o, QString& warning) {
  QCommandLineParser& parser = p.parser;
  if (parser.isSet(p.oldTrigger)) {
    return QStringLiteral(
        "--trigger is now --trigger-input N (the input the scope's own trigger watches); "
        "the device's trigger is `tamrak acquire --trigger`");
  }
  if (!parser.positionalArguments().isEmpty())
    return QStringLiteral("unexpected argument '%1' (--help lists the options)")
        .arg(parser.positionalArguments().constFirst());
  if (parser.isSet(p.device)) {
    const QString v = parser.value(p.device);
    const auto index = frontend::parseDeviceIndex(v.toStdString());
    if (!index) return QStringLiteral("--device takes an index from 0 to 127, not '%1'").arg(v);
    o.device = *index;
    o.deviceGiven = true;
  }
  if (parser.isSet(p.channels)) {
    const QString v = parser.value(p.channels);
    const auto mask = frontend::parseChannelList(v.toStdString());
    if (!mask)
      return refusal(QStringLiteral("--channels"),
                     QStringLiteral("a list of inputs 0-15 such as 0-3 or 0,2,5"), v);
    o.channels = *mask;
  }
  if (parser.isSet(p.rate)) {
    const QString v = parser.value(p.rate);
    const auto rate = frontend::parseRate(v.toStdString());
    if (!rate)
      return refusal(QStringLiteral("--rate"),
                     QStringLiteral("rows per second from 1 to %1 (24 bits)").arg(kMaxRate), v);
    o.rate = *rate;
    warning = QString::fromStdString(frontend::rateWarning(*rate));
  }
  if (parser.isSet(p.range)) {
    const QString v = parser.value(p.range);
    const auto range = frontend::parseInputRange(v.toStdString());
    if (!range)
      return refusal(QStringLiteral("--range"), QStringLiteral("one of %1 (volts)").arg(rangesText()), v);
    o.range = *range;
  }
  o.run = parser.isSet(p.run);
  if (parser.isSet(p.record)) {
    o.record = parser.value(p.record);
    if (o.record.isEmpty())
      return refusal(QStringLiteral("--record"), QStringLiteral("a file name"), o.record);
  }
  for (const QString& v : parser.values(p.da)) {
    static const QRegularExpression shape(QStringLiteral("^([0-3])=(.+)$"));
    const QRegularExpressionMatch m = shape.match(v);
    const auto volts = m.hasMatch() ? frontend::parseSiNumber(m.captured(2).toStdString()) : std::nullopt;
    if (!volts || !(*volts >= 0.0 && *volts <= TAMRAK_DA_VOLTS_MAX))
      return refusal(QStringLiteral("--da"),
                     QStringLiteral("CHANNEL=VOLTS with a channel 0 to 3 and 0 to 10 V"), v);
    o.da[static_cast<size_t>(m.captured(1).toInt())] = static_cast<float>(*volts);
  }
  if (parser.isSet(p.triggerInput)) {
    const QString v = parser.value(p.triggerInput);
    const auto mask = frontend::parseChannelList(v.toStdString());
    // One input: a list of exactly one.
    if (!mask || (*mask & (*mask - 1)) != 0)
      return refusal(QStringLiteral("--trigger-input"), QStringLiteral("an input 0 to 15"), v);
    int input = 0;
    while ((*mask >> input) != 1) ++input;
    o.trigger = input;
  }
  return {};
}

}  // namespace

ParseResult parseOptions(const QStringList& args) {
  ParseResult result;
  Parser p;
  // QCommandLineParser takes the program's name first.
  if (!p.parser.parse(QStringList{QStringLiteral("TamrakScope")} + args)) {
    result.error = p.parser.errorText() + QStringLiteral(" (--help lists the options)");
    return result;
  }
  if (p.parser.isSet(p.help)) {
    result.help = true;
    result.text = p.helpText();
    return result;
  }
  result.error = readValues(p, result.options, result.warning);
  if (!result.error.isEmpty()) result.warning.clear();
  return result;
}

}  // namespace scope
