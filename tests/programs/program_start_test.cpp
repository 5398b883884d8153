// The programs as processes: each starts on a virtual device, shows its
// main dialog and About box (written to a picture on request) and ends with
// status 0, leaving nothing behind in the user's configuration.
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void startsShowsAndEnds_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("Ostrel") << QString(TAMRAK_OSTREL_PATH);
    QTest::newRow("Wendral") << QString(TAMRAK_WENDRAL_PATH);
#if defined(TAMRAK_CORVANE_PATH)  // the acquisition programs, where they are built
    QTest::newRow("Corvane") << QString(TAMRAK_CORVANE_PATH);
    QTest::newRow("Haldrin") << QString(TAMRAK_HALDRIN_PATH);
    QTest::newRow("Pessick") << QString(TAMRAK_PESSICK_PATH);
#endif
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
    env.insert("XDG_DATA_HOME", home.filePath("data"));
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
    QVERIFY(image.width() > 300 && image.height() > 100);

    // The programs keep no settings: nothing in the configuration folder,
    // nothing under the organisation's name anywhere in the home (caches
    // such as fontconfig's may appear).
    QStringList written;
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.startsWith(home.filePath("config")) || path.contains("应用程序向导生成的本地应用程序"))
        written.append(path);
    }
    QCOMPARE(written, QStringList{});
  }
};

QTEST_MAIN(ProgramStartTest)
#include "program_start_test.moc"
