#include "pending_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "open_flags.h"

namespace fs = std::filesystem;

namespace tamrak::writers {

int PendingFile::create(const std::string& path, std::string& error) {
  path_ = path;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device seed;
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // Appended piece by piece: GCC 12 at -O3 takes `"." + string` for an
    // overlapping copy (-Wrestrict), a known false warning.
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += suffix;
    name += ".part";
    const fs::path candidate = folder / name;
    fd_ = TAMRAK_OPEN(candidate.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      hidden_ = candidate.string();
      return fd_;
    }
    if (errno != EEXIST) {
      error = candidate.string() + ": " + std::strerror(errno);
      return -1;
    }
  }
  error = "no free temporary name beside '" + path + "'";
  return -1;
}

bool PendingFile::renameOver(std::string& error) {
  std::error_code ec;
  fs::rename(hidden_, path_, ec);
  if (ec) {
    error = "renaming '" + hidden_ + "' to '" + path_ + "': " + ec.message();
    return false;
  }
  published_.store(true);
  return true;
}

bool PendingFile::publish(std::string& error) {
  if (published_.load() || hidden_.empty()) return true;
#if defined(_WIN32)
  // An open file cannot be renamed here: it takes its name when closed.
  (void)error;
  return true;
#else
  return renameOver(error);
#endif
}

bool PendingFile::close(std::string& error) {
  bool ok = true;
  if (fd_ >= 0) {
#if !defined(_WIN32)
    if (::fsync(fd_) != 0) {
      error = currentPath() + ": " + std::strerror(errno);
      ok = false;
    }
#endif
    if (TAMRAK_CLOSE(fd_) != 0 && ok) {
      error = currentPath() + ": " + std::strerror(errno);
      ok = false;
    }
    fd_ = -1;
  }
  if (ok && !published_.load() && !hidden_.empty()) return renameOver(error);
  return ok;
}

void PendingFile::closeDescriptor() {
  if (fd_ >= 0) TAMRAK_CLOSE(fd_);
  fd_ = -1;
}

void PendingFile::discard() {
  if (fd_ >= 0) TAMRAK_CLOSE(fd_);
  fd_ = -1;
  if (!published_.load() && !hidden_.empty()) {
    std::error_code ec;
    fs::remove(hidden_, ec);
  }
  hidden_.clear();
}

}  // namespace tamrak::writers
