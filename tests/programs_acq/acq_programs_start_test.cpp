// The acquisition programs as processes: each starts on a virtual device,
// shows its main dialog and About box (written to a picture on request)
// and ends with status 0.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class StartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsShowsAndEnds_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("Corvane") << QString(TAMRAK_CORVANE_PATH);
    QTest::newRow("Haldrin") << QString(TAMRAK_HALDRIN_PATH);
    QTest::newRow("Pessick") << QString(TAMRAK_PESSICK_PATH);
  }

  void startsShowsAndEnds() {
    QFETCH(QString, program);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString picture = home.filePath("shot.png");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TAMRAK_SIMULATE", "1");
    env.insert("TAMRAK_SCREENSHOT", picture);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.remove("TAMRAK_TRACE");

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, {});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QImage image(picture);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 400 && image.height() > 200);
  }
};

QTEST_MAIN(StartTest)
#include "acq_programs_start_test.moc"
