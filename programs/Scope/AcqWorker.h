// The reading side of a run: a thread of its own that takes rows from the
// library in blocks with their row numbers (the run's read, tools/run) (a fiftieth of a second each), turns
// them into the picture (roll envelope or triggered sweep) and hands blocks
// to the recorder. It never waits for the screen: the picture is published
// with a try-lock, and a picture the screen is still copying is simply
// replaced by the next block's. The screen takes the newest picture when
// it draws. Only GetAiChans is called here; every command stays on the
// thread that owns the device (the window's).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Recorder.h"
#include "run.h"
#include "Envelope.h"
#include "Frame.h"
#include "Sweep.h"

namespace scope {

struct View {
  SweepMode mode = SweepMode::Roll;
  int columns = 800;
  double secondsPerDiv = 1e-3;
  int triggerChannel = 0;  // device input number
  float level = 0.0f;
  Edge edge = Edge::Rising;
};

// The rows a screen of `secondsPerDiv` holds at `rate`, at least 2.
uint64_t windowRows(uint32_t rate, double secondsPerDiv);
// The longest triggered sweep, in rows: its history must stay in memory.
inline constexpr uint64_t kMaxSweepRows = 500000;

class AcqWorker {
 public:
  AcqWorker() = default;
  ~AcqWorker();
  AcqWorker(const AcqWorker&) = delete;
  AcqWorker& operator=(const AcqWorker&) = delete;

  // Starts the thread for an acquisition the caller has started.
  void start(int32_t device, uint16_t mask, uint32_t rate, const View& view);
  // Ends the thread (within one GetAiChans time-out).
  void stop();
  bool running() const { return thread_.joinable(); }

  // Takes effect at the next block; the picture starts afresh.
  void setView(const View& view);
  void setRecorder(std::shared_ptr<Recorder> recorder);

  // Copies the newest picture into `frame` if it is newer than frame.serial.
  bool takeFrame(Frame& frame);

  // Stops taking rows while held: for tests and benchmarks, which starve
  // the library's rings on purpose.
  void hold(bool held) { held_.store(held, std::memory_order_relaxed); }

  // Free row places that GetAiChans last reported (-1 before the first).
  int32_t freeRows() const { return free_.load(std::memory_order_relaxed); }
  uint64_t rowsRead() const { return rowsRead_.load(std::memory_order_relaxed); }
  // Rows the library lost before this reader got them (overruns, device gaps).
  uint64_t rowsLost() const { return rowsLost_.load(std::memory_order_relaxed); }
  // The last negative status other than a time-out, or 0.
  int32_t lastError() const { return error_.load(std::memory_order_relaxed); }

 private:
  void run();
  void applyView(const View& view);
  void publish();

  int32_t device_ = 0;
  uint16_t mask_ = 0;
  uint32_t rate_ = 1;
  std::vector<int> channels_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> held_{false};
  std::atomic<int32_t> free_{-1};
  std::atomic<uint64_t> rowsRead_{0};
  std::atomic<uint64_t> rowsLost_{0};
  std::atomic<int32_t> error_{0};

  // Worker-side picture making.
  View view_;
  RollEnvelope roll_;
  SweepBuilder sweep_;
  std::vector<float> block_;
  std::unique_ptr<tamrak::run::Run> reader_;  // the rows' numbers and gaps
  Frame building_;

  std::mutex viewMutex_;  // guards pendingView_, hasPendingView_, recorder_
  View pendingView_;
  bool hasPendingView_ = false;
  std::shared_ptr<Recorder> recorder_;

  std::mutex frameMutex_;  // guards published_
  Frame published_;
  uint64_t serial_ = 0;  // worker only
};

}  // namespace scope
