// The device as the window drives it, through the library's C interface,
// all from the window's thread: opened while it is chosen (so the outputs
// work between runs), configured and started by Run, stopped by Stop.
#pragma once

#include <cstdint>
#include <memory>

#include "run.h"
#include "tamrak.h"

namespace scope {

struct AcqSettings {
  uint16_t mask = 0x000F;
  uint32_t rate = 100000;
  float range = 10.0f;
  uint8_t channelMode = 1;    // 0 differential, 1 single-ended (RSE)
  uint8_t triggerSource = 0;  // 0 software, 1 external
};

class ScopeDevice {
 public:
  ~ScopeDevice() { close(); }

  static int32_t count() { return FindUSBDAQ(); }

  // Opens `index` (closing another one first), initialises the analog
  // outputs and switches digital-input reporting on. Returns the status.
  int32_t open(int32_t index);
  void close();
  bool isOpen() const { return index_ >= 0; }
  int32_t index() const { return index_; }

  // The run's recipe (tools/run): range, rate, mode, mask, trigger source,
  // then the counters, the device's queue emptied, StartRead and the
  // software trigger. The first failing status, or TAMRAK_OK.
  int32_t start(const AcqSettings& settings);
  // StopRead, the software trigger released, the device's queue emptied
  // (reporting stays on), the counters stopped.
  int32_t stop();
  bool acquiring() const { return acquiring_; }

  int32_t setDa(int channel, float volts);
  int32_t setDigitalOut(uint8_t value);
  uint8_t digitalIn() const;
  uint32_t counter(int n) const;
  // Returns false when the status cannot be had.
  bool status(TamrakAcqStatus& status) const;

 private:
  int32_t index_ = -1;
  bool acquiring_ = false;
  std::unique_ptr<tamrak::run::Run> run_;
};

}  // namespace scope
