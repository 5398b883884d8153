#include "AcqWorker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Scales.h"
#include "tamrak.h"

namespace scope {

uint64_t windowRows(uint32_t rate, double secondsPerDiv) {
  const double rows = std::round(static_cast<double>(rate) * secondsPerDiv * kTimeDivisions);
  return std::max<uint64_t>(2, static_cast<uint64_t>(rows));
}

AcqWorker::~AcqWorker() { stop(); }

void AcqWorker::start(int32_t device, uint16_t mask, uint32_t rate, const View& view) {
  stop();
  device_ = device;
  mask_ = mask;
  rate_ = std::max<uint32_t>(1, rate);
  channels_.clear();
  for (int c = 0; c < 16; ++c)
    if (mask & (1u << c)) channels_.push_back(c);
  // A fiftieth of a second per block: short enough for a lively picture,
  // long enough that the calls cost little.
  const size_t rows = std::clamp<size_t>(rate_ / 50, 1, 65536);
  block_.assign(rows * std::max<size_t>(1, channels_.size()), 0.0f);
  serial_ = 0;
  free_ = -1;
  rowsRead_ = 0;
  rowsLost_ = 0;
  error_ = 0;
  tamrak::run::Settings settings;
  settings.device = device;
  settings.rate = rate_;
  settings.mask = mask;
  reader_ = std::make_unique<tamrak::run::Run>(settings);
  stop_ = false;
  applyView(view);
  {
    std::lock_guard lock(viewMutex_);
    hasPendingView_ = false;
  }
  thread_ = std::thread([this] { run(); });
}

void AcqWorker::stop() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_relaxed);
  thread_.join();
}

void AcqWorker::setView(const View& view) {
  std::lock_guard lock(viewMutex_);
  pendingView_ = view;
  hasPendingView_ = true;
}

void AcqWorker::setRecorder(std::shared_ptr<Recorder> recorder) {
  std::lock_guard lock(viewMutex_);
  recorder_ = std::move(recorder);
}

void AcqWorker::applyView(const View& view) {
  view_ = view;
  view_.columns = std::max(1, view.columns);
  const int n = static_cast<int>(channels_.size());
  uint64_t rows = windowRows(rate_, view_.secondsPerDiv);
  building_ = Frame{};
  building_.channels = channels_;
  building_.columns = view_.columns;
  building_.mode = view_.mode;
  if (view_.mode == SweepMode::Roll) {
    roll_.reset(n, view_.columns, rows);
    building_.firstColumnTime = -static_cast<double>(rows) / rate_;
  } else {
    rows = std::min(rows, kMaxSweepRows);
    const auto it = std::find(channels_.begin(), channels_.end(), view_.triggerChannel);
    const int position = it == channels_.end() ? 0 : static_cast<int>(it - channels_.begin());
    sweep_.reset(n, view_.columns, rows, position, view_.level, view_.edge, view_.mode == SweepMode::Auto);
    building_.firstColumnTime = -static_cast<double>(sweep_.preRows()) / rate_;
  }
  building_.secondsPerColumn = static_cast<double>(rows) / rate_ / view_.columns;
  // A new view shows nothing old: publish the empty picture at once.
  building_.spans.assign(static_cast<size_t>(n) * view_.columns, Span{});
  publish();
}

void AcqWorker::publish() {
  building_.serial = ++serial_;
  // Never wait for the screen: if it is copying, the next block publishes.
  std::unique_lock lock(frameMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::swap(published_, building_);
  // Keep the worker's copy complete for the next round.
  building_ = published_;
}

bool AcqWorker::takeFrame(Frame& frame) {
  std::lock_guard lock(frameMutex_);
  if (published_.serial == 0 || published_.serial == frame.serial) return false;
  frame = published_;
  return true;
}

void AcqWorker::run() {
  const size_t n = std::max<size_t>(1, channels_.size());
  const auto rows = static_cast<uint32_t>(block_.size() / n);
  while (!stop_.load(std::memory_order_relaxed)) {
    {
      std::lock_guard lock(viewMutex_);
      if (hasPendingView_) {
        hasPendingView_ = false;
        const View v = pendingView_;
        applyView(v);
      }
    }
    if (held_.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A short time-out keeps Stop prompt; an external trigger may never come.
    tamrak::run::Block where;
    const int32_t result = reader_->read(rows, block_.data(), 100, where);
    if (result == TAMRAK_E_TIMEOUT) continue;
    if (result < 0) {
      error_.store(result, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    free_.store(GetAiChans(device_, 0, mask_, block_.data(), 0), std::memory_order_relaxed);
    rowsRead_.fetch_add(rows, std::memory_order_relaxed);
    rowsLost_.store(reader_->rowsLost(), std::memory_order_relaxed);

    std::shared_ptr<Recorder> recorder;
    {
      std::lock_guard lock(viewMutex_);
      recorder = recorder_;
    }
    if (recorder) recorder->add(block_.data(), where);

    if (channels_.empty()) continue;
    if (view_.mode == SweepMode::Roll) {
      roll_.push(block_.data(), rows);
      roll_.snapshot(building_.spans);
      publish();
    } else if (sweep_.push(block_.data(), rows)) {
      building_.spans = sweep_.sweep();
      building_.triggered = sweep_.triggered();
      publish();
    }
  }
}

}  // namespace scope
