// TamrakScope's pure parts: the envelope decimation against a row-by-row
// reference, the roll envelope against the decimation, the trigger finder
// and the triggered sweep on a sine crossing its level at known rows, the
// command line. The recorder has its own test (recorder_test.cpp).
#include <QtTest>
#include <cmath>
#include <random>
#include <vector>

#include "Envelope.h"
#include "Options.h"
#include "Sweep.h"
#include "Trigger.h"

using namespace scope;

namespace {

// The reference: every row on its own, into the column floor(r * W / n).
std::vector<Span> reference(const std::vector<float>& rows, int columns) {
  std::vector<Span> out(static_cast<size_t>(columns));
  for (size_t r = 0; r < rows.size(); ++r)
    out[static_cast<size_t>((r * static_cast<size_t>(columns)) / rows.size())].add(rows[r]);
  return out;
}

bool same(const Span& a, const Span& b) {
  return (a.empty() && b.empty()) || (a.min == b.min && a.max == b.max);
}

// A sine of period 120 rows, amplitude 1, sampled half a row late, so that
// it passes 0.5 rising between rows 9 and 10 (+120 k) and falling between
// rows 49 and 50 (+120 k), with no row exactly at the level.
float sine(uint64_t row) {
  return static_cast<float>(std::sin(2 * M_PI * (static_cast<double>(row) + 0.5) / 120.0));
}

}  // namespace

using Rows = std::vector<float>;
using Columns = QList<int>;
Q_DECLARE_METATYPE(Rows)

class ScopeLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void decimation_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("columns");
    // Columns that must hold exactly one stated value (column, min, max),
    // beside the reference: what a user must see whatever the reference says.
    QTest::addColumn<QList<int>>("checkColumns");
    QTest::addColumn<QList<float>>("checkMin");
    QTest::addColumn<QList<float>>("checkMax");

    QTest::newRow("flat") << Rows(1000, 1.5f) << 100 << QList<int>{0, 50, 99}
                          << QList<float>{1.5f, 1.5f, 1.5f} << QList<float>{1.5f, 1.5f, 1.5f};
    Rows ramp(1000);
    for (size_t r = 0; r < ramp.size(); ++r) ramp[r] = static_cast<float>(r);
    // 1000 rows on 300 columns: column c holds rows ceil(10c/3) to ceil(10(c+1)/3) - 1.
    QTest::newRow("ramp, rows not a multiple of columns")
        << ramp << 300 << QList<int>{0, 1, 2, 299} << QList<float>{0, 4, 7, 997}
        << QList<float>{3, 6, 9, 999};
    Rows spikes(10000, 0.0f);
    spikes[1234] = 5.0f;   // column 1234 * 640 / 10000 = 78
    spikes[7777] = -5.0f;  // column 497
    spikes[9999] = 1.0f;   // the last row, the last column
    QTest::newRow("one-row spikes") << spikes << 640 << QList<int>{77, 78, 79, 497, 639}
                                    << QList<float>{0, 0, 0, -5, 0} << QList<float>{0, 5, 0, 0, 1};
    Rows few{1.0f, -2.0f, 3.0f};
    // 3 rows on 10 columns: rows land in columns 0, 3 and 6; the rest are empty.
    QTest::newRow("fewer rows than pixels")
        << few << 10 << QList<int>{0, 3, 6} << QList<float>{1, -2, 3} << QList<float>{1, -2, 3};
    Rows noisy(4096);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-10.0f, 10.0f);
    for (float& v : noisy) v = uniform(random);
    QTest::newRow("noise, as many rows as columns")
        << noisy << 4096 << QList<int>{} << QList<float>{} << QList<float>{};
  }

  void decimation() {
    QFETCH(Rows, rows);
    QFETCH(int, columns);
    QFETCH(QList<int>, checkColumns);
    QFETCH(QList<float>, checkMin);
    QFETCH(QList<float>, checkMax);
    std::vector<Span> out(static_cast<size_t>(columns));
    decimate(rows.data(), rows.size(), columns, out.data());
    const std::vector<Span> expected = reference(rows, columns);
    for (int c = 0; c < columns; ++c)
      QVERIFY2(same(out[static_cast<size_t>(c)], expected[static_cast<size_t>(c)]),
               qPrintable(QString::number(c)));
    for (int i = 0; i < checkColumns.size(); ++i) {
      const Span& s = out[static_cast<size_t>(checkColumns[i])];
      QCOMPARE(s.min, checkMin[i]);
      QCOMPARE(s.max, checkMax[i]);
    }
    if (rows.size() < static_cast<size_t>(columns)) {
      int filled = 0;
      for (const Span& s : out) filled += s.empty() ? 0 : 1;
      QCOMPARE(filled, static_cast<int>(rows.size()));
    }
  }

  // Roll mode sees the rows in blocks of any size; whenever a whole number
  // of windows has passed, its picture is the decimation of the last one.
  void rollEnvelopeMatchesDecimation_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("columns");
    QTest::newRow("many rows per column") << 10000 << 640;
    QTest::newRow("fewer rows than columns") << 50 << 300;
  }
  void rollEnvelopeMatchesDecimation() {
    QFETCH(int, window);
    QFETCH(int, columns);
    const int channels = 2;
    const size_t total = static_cast<size_t>(window) * 3;
    std::vector<float> a(total), b(total);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (size_t r = 0; r < total; ++r) {
      a[r] = uniform(random);
      b[r] = static_cast<float>(r);
    }
    RollEnvelope roll;
    roll.reset(channels, columns, static_cast<uint64_t>(window));
    std::uniform_int_distribution<size_t> blockSize(1, static_cast<size_t>(window) / 3 + 1);
    std::vector<float> block;
    for (size_t at = 0; at < total;) {
      const size_t n = std::min(blockSize(random), total - at);
      block.assign(a.begin() + static_cast<std::ptrdiff_t>(at),
                   a.begin() + static_cast<std::ptrdiff_t>(at + n));
      block.insert(block.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + n));
      roll.push(block.data(), n);
      at += n;
    }
    std::vector<Span> picture;
    roll.snapshot(picture);
    const size_t last = total - static_cast<size_t>(window);
    std::vector<Span> expected(static_cast<size_t>(columns));
    decimate(a.data() + last, static_cast<size_t>(window), columns, expected.data());
    for (int c = 0; c < columns; ++c)
      QVERIFY(same(picture[static_cast<size_t>(c)], expected[static_cast<size_t>(c)]));
    decimate(b.data() + last, static_cast<size_t>(window), columns, expected.data());
    for (int c = 0; c < columns; ++c)
      QVERIFY(same(picture[static_cast<size_t>(columns + c)], expected[static_cast<size_t>(c)]));
    // Newest at the right: the last row is in the right-most filled column,
    // which is the last one when every column holds rows.
    int right = 2 * columns - 1;
    while (picture[static_cast<size_t>(right)].empty()) --right;
    QCOMPARE(picture[static_cast<size_t>(right)].max, static_cast<float>(total - 1));
    if (window >= columns) QCOMPARE(right, 2 * columns - 1);
  }

  void triggerFindsTheCrossingRows_data() {
    QTest::addColumn<int>("edge");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("rising") << static_cast<int>(Edge::Rising) << QList<int>{10, 130, 250, 370};
    QTest::newRow("falling") << static_cast<int>(Edge::Falling) << QList<int>{50, 170, 290, 410};
  }
  void triggerFindsTheCrossingRows() {
    QFETCH(int, edge);
    QFETCH(QList<int>, expected);
    std::vector<float> rows(480);
    for (size_t r = 0; r < rows.size(); ++r) rows[r] = sine(r);
    // Blocks that split right at a crossing row (10 = 6 + 4) and elsewhere.
    TriggerFinder finder(0.5f, static_cast<Edge>(edge));
    QList<int> found;
    const size_t sizes[] = {6, 4, 33, 1, 97, 200, 139};
    size_t at = 0;
    for (size_t n : sizes) {
      size_t from = 0;
      while (from < n) {
        const size_t hit = finder.find(rows.data() + at + from, n - from);
        if (hit == n - from) break;
        found << static_cast<int>(at + from + hit);
        from += hit + 1;
      }
      at += n;
    }
    QCOMPARE(found, expected);
  }

  // Channel 0 carries the row number, so the sweep's columns tell exactly
  // which rows it shows; channel 1 the sine the trigger looks at.
  void triggeredSweep_data() {
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("newestTrigger");
    QTest::addColumn<int>("sweeps");
    // Window 240 rows, trigger at its middle: the first usable trigger has
    // 120 rows before it, and the next is armed from the window's end.
    QTest::newRow("rising") << static_cast<int>(Edge::Rising) << 850 << 7;
    QTest::newRow("falling") << static_cast<int>(Edge::Falling) << 770 << 6;
  }
  void triggeredSweep() {
    QFETCH(int, edge);
    QFETCH(int, newestTrigger);
    QFETCH(int, sweeps);
    SweepBuilder sweep;
    sweep.reset(2, 240, 240, 1, 0.5f, static_cast<Edge>(edge), false);
    std::vector<float> block;
    int completed = 0;
    const size_t step = 7;
    for (uint64_t at = 0; at < 1000; at += step) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(step, 1000 - at));
      block.clear();
      for (size_t r = 0; r < n; ++r) block.push_back(static_cast<float>(at + r));
      for (size_t r = 0; r < n; ++r) block.push_back(sine(at + r));
      if (sweep.push(block.data(), n)) ++completed;
    }
    QCOMPARE(static_cast<int>(sweep.sweeps()), sweeps);
    QVERIFY(completed >= 1);
    QVERIFY(sweep.triggered());
    QCOMPARE(static_cast<int>(sweep.triggerRow()), newestTrigger);
    const std::vector<Span>& s = sweep.sweep();
    // One row per column: column 0 is 120 rows before the trigger, the
    // trigger row is at the centre, the level is crossed between 119 and 120.
    QCOMPARE(s[0].min, static_cast<float>(newestTrigger - 120));
    QCOMPARE(s[120].min, static_cast<float>(newestTrigger));
    QCOMPARE(s[239].min, static_cast<float>(newestTrigger + 119));
    if (static_cast<Edge>(edge) == Edge::Rising) {
      QVERIFY(s[240 + 119].max < 0.5f && s[240 + 120].min >= 0.5f);
    } else {
      QVERIFY(s[240 + 119].min > 0.5f && s[240 + 120].max <= 0.5f);
    }
  }

  void normalWaitsAutoFreeRuns() {
    std::vector<float> flat(1000, 0.2f);
    SweepBuilder normal;
    normal.reset(1, 100, 200, 0, 0.5f, Edge::Rising, false);
    QVERIFY(!normal.push(flat.data(), flat.size()));
    QCOMPARE(normal.sweeps(), uint64_t{0});
    SweepBuilder automatic;
    automatic.reset(1, 100, 200, 0, 0.5f, Edge::Rising, true);
    QVERIFY(automatic.push(flat.data(), flat.size()));
    QVERIFY(!automatic.triggered());
    QCOMPARE(automatic.sweep()[50].min, 0.2f);
  }

  void options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // a part of the message, or empty
    QTest::addColumn<uint>("channels");
    QTest::addColumn<uint>("rate");
    QTest::newRow("defaults") << QStringList{} << QString() << 0x000Fu << 100000u;
    QTest::newRow("all given") << QStringList{"--device",      "1",       "--channels", "0-3,8",
                                              "--rate=250000", "--range", "5",          "--run"}
                               << QString() << 0x010Fu << 250000u;
    QTest::newRow("channel list") << QStringList{"--channels", "15,0,4-5"} << QString() << 0x8031u << 100000u;
    QTest::newRow("channel 16") << QStringList{"--channels", "0-16"} << "--channels" << 0u << 0u;
    QTest::newRow("reversed range") << QStringList{"--channels", "3-1"} << "--channels" << 0u << 0u;
    QTest::newRow("empty item") << QStringList{"--channels", "1,,2"} << "--channels" << 0u << 0u;
    QTest::newRow("rate zero") << QStringList{"--rate", "0"} << "--rate" << 0u << 0u;
    QTest::newRow("rate past 24 bits") << QStringList{"--rate", "16777216"} << "--rate" << 0u << 0u;
    QTest::newRow("rate the device cannot deliver")
        << QStringList{"--rate", "2000000"} << QString() << 0x000Fu << 2000000u;
    QTest::newRow("rate 24-bit ceiling")
        << QStringList{"--rate", "16777215"} << QString() << 0x000Fu << 16777215u;
    QTest::newRow("rate words") << QStringList{"--rate", "fast"} << "--rate" << 0u << 0u;
    QTest::newRow("range") << QStringList{"--range", "3"} << "--range" << 0u << 0u;
    QTest::newRow("device") << QStringList{"--device", "128"} << "--device" << 0u << 0u;
    QTest::newRow("device missing value")
        << QStringList{"--device"} << "Missing value after '--device'" << 0u << 0u;
    QTest::newRow("device hexadecimal")
        << QStringList{"--device", "0x1"} << "--device takes an index" << 0u << 0u;
    QTest::newRow("da channel") << QStringList{"--da", "4=1"} << "--da" << 0u << 0u;
    QTest::newRow("da volts") << QStringList{"--da", "0=11"} << "--da" << 0u << 0u;
    QTest::newRow("unknown") << QStringList{"--speed", "1"} << "Unknown option 'speed'" << 0u << 0u;
    QTest::newRow("positional") << QStringList{"extra"} << "unexpected argument 'extra'" << 0u << 0u;
    // The command-line tool's number rules, from tools/frontend.
    QTest::newRow("rate 1M") << QStringList{"--rate", "1M"} << QString() << 0x000Fu << 1000000u;
    QTest::newRow("rate 250k") << QStringList{"--rate=250k"} << QString() << 0x000Fu << 250000u;
    QTest::newRow("rate 1e6") << QStringList{"--rate", "1e6"} << QString() << 0x000Fu << 1000000u;
    QTest::newRow("rate 1.5k") << QStringList{"--rate", "1.5k"} << QString() << 0x000Fu << 1500u;
    QTest::newRow("rate not whole") << QStringList{"--rate", "1.5"} << "--rate is rows per second" << 0u
                                    << 0u;
    QTest::newRow("rate hexadecimal") << QStringList{"--rate", "0x10"} << "not '0x10'" << 0u << 0u;
    QTest::newRow("rate empty") << QStringList{"--rate="} << "--rate is rows per second" << 0u << 0u;
    QTest::newRow("channels 0-3,8") << QStringList{"--channels", "0-3,8"} << QString() << 0x010Fu << 100000u;
    QTest::newRow("range 5e0") << QStringList{"--range", "5e0"} << QString() << 0x000Fu << 100000u;
    QTest::newRow("record empty") << QStringList{"--record="} << "--record is a file name" << 0u << 0u;
    QTest::newRow("da 2.5k volts") << QStringList{"--da", "0=2.5k"} << "--da" << 0u << 0u;
    // The host trigger's input has a name of its own; the old one is refused with the new.
    QTest::newRow("old --trigger") << QStringList{"--trigger", "3"} << "--trigger is now --trigger-input N"
                                   << 0u << 0u;
    QTest::newRow("trigger-input 3") << QStringList{"--trigger-input", "3"} << QString() << 0x000Fu
                                     << 100000u;
    QTest::newRow("trigger-input 16")
        << QStringList{"--trigger-input", "16"} << "--trigger-input is an input 0 to 15" << 0u << 0u;
    QTest::newRow("trigger-input list")
        << QStringList{"--trigger-input", "1-2"} << "--trigger-input" << 0u << 0u;
  }
  void options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(uint, channels);
    QFETCH(uint, rate);
    const ParseResult r = parseOptions(args);
    if (!error.isEmpty()) {
      QVERIFY2(r.error.contains(error), qPrintable(r.error));
      return;
    }
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(static_cast<uint>(r.options.channels), channels);
    QCOMPARE(r.options.rate, rate);
  }

  // Rates the device is set to but cannot deliver are taken with a warning;
  // up to the line rate there is none.
  void rateWarning_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("warned");
    QTest::newRow("default") << QString() << false;
    QTest::newRow("the line rate") << QString::number(TAMRAK_LINE_RATE) << false;
    QTest::newRow("one above") << QString::number(TAMRAK_LINE_RATE + 1) << true;
    QTest::newRow("ceiling") << QString::number(TAMRAK_RATE_MAX) << true;
  }
  void rateWarning() {
    QFETCH(QString, rate);
    QFETCH(bool, warned);
    const ParseResult r = parseOptions(rate.isEmpty() ? QStringList{} : QStringList{"--rate", rate});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(!r.warning.isEmpty(), warned);
    if (warned) QVERIFY2(r.warning.contains(QStringLiteral("cannot deliver")), qPrintable(r.warning));
  }

  void valuesLandInTheirFields() {
    const ParseResult r = parseOptions({"--trigger-input", "12", "--da", "1=7.5", "--da=3=0", "--range",
                                        "0.5", "--device", "010", "--record", "x.h5"});
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.options.trigger, 12);
    QCOMPARE(r.options.da[1], std::optional<float>(7.5f));
    QCOMPARE(r.options.da[3], std::optional<float>(0.0f));
    QVERIFY(!r.options.da[0].has_value());
    QCOMPARE(r.options.range, 0.5f);
    QCOMPARE(r.options.device, 10);
    QVERIFY(r.options.deviceGiven);
    QCOMPARE(r.options.record, QStringLiteral("x.h5"));
  }

  void helpNamesTheLimits() {
    const ParseResult r = parseOptions({"--help"});
    QVERIFY(r.help);
    QVERIFY2(r.text.startsWith(QStringLiteral("Usage: TamrakScope [options]")), qPrintable(r.text));
    QVERIFY2(r.text.contains(QStringLiteral("--rate <RATE>")), qPrintable(r.text));
    QVERIFY2(r.text.contains(QStringLiteral("--trigger-input <N>")), qPrintable(r.text));
    QVERIFY2(!r.text.contains(QStringLiteral("--trigger <")), qPrintable(r.text));
    QVERIFY2(r.text.contains(QStringLiteral("1 to %1 ").arg(TAMRAK_RATE_MAX)), qPrintable(r.text));
    QVERIFY2(r.text.contains(QStringLiteral("0.5, 1, 2, 5, 10, 20, 24")), qPrintable(r.text));
  }
};

QTEST_APPLESS_MAIN(ScopeLogicTest)
#include "scope_logic_test.moc"
