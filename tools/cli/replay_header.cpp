#include "replay_header.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tamrak/model/replay_device.h"

namespace tamrak::cli {

std::optional<model::RawHeader> replayHeader() {
  const char* path = std::getenv("TAMRAK_REPLAY");
  if (path == nullptr || *path == '\0') return std::nullopt;
  model::RawHeader header;
  uint64_t packets = 0;
  std::string error;
  std::FILE* file = model::openCapture(path, header, packets, error);
  if (file == nullptr) return std::nullopt;
  std::fclose(file);
  return header;
}

}  // namespace tamrak::cli
