// TamrakScope under load: the window plotting 16 channels at 1,000,000
// rows/s on a virtual device, in roll mode and as a triggered sweep. Prints
// frames drawn per second, the GUI thread's CPU (the drawing side) and the
// whole process's CPU per second of plotting, rows per second and rows lost.
// A program to run by hand, not a test:
//
//   TAMRAK_SIMULATE=1 xvfb-run -a -s "-screen 0 1600x1000x24" build/default/bench/scope/bench_scope [seconds]
//
// (seconds per case, default 10). "frames/s" counts the plot's paints,
// "pictures/s" the new pictures among them.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include "PlotWidget.h"
#include "ScopeWindow.h"
#include "tamrak.h"

namespace {

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Case {
  const char* name;
  int mode;       // index in the sweep box: 0 roll, 2 normal
  double perDiv;  // seconds per division
  int trigger;    // input
};

int runCase(scope::ScopeWindow& window, const Case& c, double seconds) {
  window.modeBox()->setCurrentIndex(c.mode);
  window.timeBox()->setCurrentIndex(window.timeBox()->findData(c.perDiv));
  window.triggerChannelBox()->setCurrentIndex(window.triggerChannelBox()->findData(c.trigger));
  window.run();
  if (!window.isRunning()) {
    std::fprintf(stderr, "bench_scope: the run did not start\n");
    return 1;
  }
  // Settle: the first second fills the screen and the caches.
  QTest::qWait(1000);
  TamrakAcqStatus before{};
  before.size = sizeof before;
  GetAcqStatus(0, &before);
  const uint64_t frames0 = window.plot()->framesPainted();
  const uint64_t shown0 = window.plot()->framesShown();
  const double gui0 = threadCpu();
  const double proc0 = processCpu();
  QElapsedTimer clock;
  clock.start();
  QTest::qWait(static_cast<int>(seconds * 1000));
  const double wall = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
  const double gui = threadCpu() - gui0;
  const double proc = processCpu() - proc0;
  const uint64_t frames = window.plot()->framesPainted() - frames0;
  const uint64_t shown = window.plot()->framesShown() - shown0;
  TamrakAcqStatus after{};
  after.size = sizeof after;
  GetAcqStatus(0, &after);
  window.stop();
  std::printf(
      "%-58s %5.1f frames/s (%5.1f pictures/s)  GUI thread %5.3f cores  process %5.3f cores  %9.0f rows/s  "
      "lost %llu  "
      "failed transfers %llu\n",
      c.name, static_cast<double>(frames) / wall, static_cast<double>(shown) / wall, gui / wall, proc / wall,
      static_cast<double>(after.rowsStored - before.rowsStored) / wall,
      static_cast<unsigned long long>(after.rowsOverwritten),
      static_cast<unsigned long long>(after.transfersFailed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  char* end = nullptr;
  const double seconds = argc > 1 ? std::strtod(argv[1], &end) : 10.0;
  if (argc > 1 && (end == argv[1] || *end != '\0' || !(seconds > 0.0))) {
    std::fprintf(stderr, "bench_scope: SECONDS is a number above 0, not '%s'\n", argv[1]);
    return 2;
  }
  if (FindUSBDAQ() < 1) {
    std::fprintf(stderr, "bench_scope: no device (run with TAMRAK_SIMULATE=1)\n");
    return 1;
  }
  scope::Options options;
  options.channels = 0xFFFF;
  options.rate = 1000000;
  scope::ScopeWindow window(options);
  window.resize(1600, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  std::printf("16 channels at 1,000,000 rows/s, plot %d columns, %s platform\n", window.plot()->plotColumns(),
              qPrintable(QGuiApplication::platformName()));
  const Case cases[] = {{"roll, 10 ms/div", 0, 10e-3, 0},
                        {"roll, 100 ms/div", 0, 100e-3, 0},
                        {"normal sweep on ai6 (1 kHz), 1 ms/div", 2, 1e-3, 6},
                        {"normal sweep on ai4 (10 Hz: 10 sweeps/s at most), 20 ms/div", 2, 20e-3, 4}};
  for (const Case& c : cases)
    if (runCase(window, c, seconds) != 0) return 1;
  return 0;
}
