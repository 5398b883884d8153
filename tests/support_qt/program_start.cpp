#include "program_start.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace programs_test {

void ProgramStartTest::startsShowsAndEnds_data() {
  QTest::addColumn<QString>("program");
  for (const ProgramPath& program : programs_) QTest::newRow(qPrintable(program.first)) << program.second;
}

void ProgramStartTest::startsShowsAndEnds() {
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

int runProgramStartTest(int argc, char** argv, QList<ProgramPath> programs) {
  QApplication app(argc, argv);
  ProgramStartTest test(std::move(programs));
  return QTest::qExec(&test, argc, argv);
}

}  // namespace programs_test
