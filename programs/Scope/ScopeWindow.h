// The main window: the controls, the screen, the side panel and the status
// bar, wired to the device (commands, on this thread) and to the
// acquisition worker (rows, on its own). Plumbing only: the picture is made
// by the worker, drawn by the plot.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>

#include "AcqWorker.h"
#include "Recorder.h"
#include "Options.h"
#include "ScopeDevice.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

namespace scope {

class IoPanel;
class PlotWidget;

class ScopeWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ScopeWindow(const Options& options = {}, QWidget* parent = nullptr);
  ~ScopeWindow() override;

  // Run / Stop, Pause, Record as the toolbar's buttons do them.
  void run();
  void stop();
  bool isRunning() const { return worker_.running(); }
  void setPaused(bool paused);
  void autoFit();
  // Starts recording to `path` (now, or at the next Run); false with a
  // message in the status bar if the file cannot be made.
  bool startRecording(const QString& path);
  void stopRecording();

  AcqSettings settings() const;
  View view() const;
  QString statusText() const;
  // Refreshes the status bar and the side panel's inputs now (a timer
  // does it four times a second).
  void refreshStatus();

  // For tests and the benchmark.
  PlotWidget* plot() const { return plot_; }
  IoPanel* ioPanel() const { return io_; }
  AcqWorker& worker() { return worker_; }
  QComboBox* deviceList() const { return deviceList_; }
  QSpinBox* rateBox() const { return rate_; }
  QComboBox* rangeBox() const { return range_; }
  QComboBox* modeBox() const { return mode_; }
  QComboBox* timeBox() const { return timeDiv_; }
  QComboBox* voltBox() const { return voltDiv_; }
  QComboBox* triggerChannelBox() const { return trigChannel_; }
  QDoubleSpinBox* levelBox() const { return level_; }
  QComboBox* edgeBox() const { return edge_; }
  QCheckBox* channelBox(int channel) const { return channels_[static_cast<size_t>(channel)]; }
  QAction* runAction() const { return runAction_; }
  QAction* pauseAction() const { return pauseAction_; }
  QLabel* lostLabel() const { return lost_; }

 private:
  // Makes the recorder for this run's settings and hands it to the worker;
  // false (with a message) when the file cannot be made.
  bool openRecorder(const QString& path);
  QWidget* makeAcquisitionPanel(const Options& options);
  QWidget* makeDisplayPanel();
  void openChosenDevice();
  void restartIfRunning();
  void viewChanged();
  void takeFrame();
  void fillTriggerChannels();
  void showMessage(const QString& text);

  ScopeDevice device_;
  AcqWorker worker_;
  std::shared_ptr<Recorder> recorder_;
  QString recordPath_;

  PlotWidget* plot_ = nullptr;
  IoPanel* io_ = nullptr;
  QComboBox* deviceList_ = nullptr;
  QSpinBox* rate_ = nullptr;
  QComboBox* range_ = nullptr;
  QComboBox* chanMode_ = nullptr;
  QComboBox* trigSource_ = nullptr;
  std::array<QCheckBox*, 16> channels_{};
  QComboBox* mode_ = nullptr;
  QComboBox* timeDiv_ = nullptr;
  QComboBox* voltDiv_ = nullptr;
  QDoubleSpinBox* centre_ = nullptr;
  QComboBox* trigChannel_ = nullptr;
  QDoubleSpinBox* level_ = nullptr;
  QComboBox* edge_ = nullptr;
  QAction* runAction_ = nullptr;
  QAction* pauseAction_ = nullptr;
  QAction* recordAction_ = nullptr;

  QLabel* state_ = nullptr;
  QLabel* rowsPerSecond_ = nullptr;
  QLabel* lost_ = nullptr;
  QLabel* failed_ = nullptr;
  QLabel* free_ = nullptr;
  QLabel* recording_ = nullptr;

  QTimer frameTimer_;
  QTimer statusTimer_;
  QElapsedTimer rateClock_;
  uint32_t warnedRate_ = 0;  // the rate last warned about on standard error (the command line's is)
  uint64_t lastStored_ = 0;
  bool paused_ = false;
  bool fitPending_ = false;
  Frame frame_;
  bool updatingControls_ = false;
};

}  // namespace scope
