// The programs as processes: each starts on a virtual device, shows its
// main dialog and About box (written to a picture on request) and ends with
// status 0, leaving nothing behind in the user's configuration. A test
// folder runs it for the programs it covers.
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace programs_test {

// A program's name and the path of its executable.
using ProgramPath = QPair<QString, QString>;

class ProgramStartTest : public QObject {
  Q_OBJECT
 public:
  explicit ProgramStartTest(QList<ProgramPath> programs) : programs_(std::move(programs)) {}

 private slots:
  void startsShowsAndEnds_data();
  void startsShowsAndEnds();

 private:
  QList<ProgramPath> programs_;
};

// The test's main: runs ProgramStartTest over `programs`.
int runProgramStartTest(int argc, char** argv, QList<ProgramPath> programs);

}  // namespace programs_test
