// The capture TAMRAK_REPLAY names, as the tool sees it before the library
// plays it back: its header, so that a run on a replay is scaled with the
// range the capture was taken at (the replay device cannot change how the
// library scales the codes it sends).
#pragma once

#include <optional>

#include "tamrak/model/raw_capture.h"

namespace tamrak::cli {

// The header of the capture TAMRAK_REPLAY names; nullopt when it is unset,
// empty or not a capture (the library then gives no device and says why).
std::optional<model::RawHeader> replayHeader();

}  // namespace tamrak::cli
