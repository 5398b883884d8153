#include "output_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#if defined(_WIN32)
#include <io.h>
#define TAMRAK_CLOSE _close
#define TAMRAK_OPEN _open
#else
#include <unistd.h>
#define TAMRAK_CLOSE ::close
#define TAMRAK_OPEN ::open
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace fs = std::filesystem;

namespace tamrak::cli {

bool OutputTarget::plan(const std::string& path, bool needsRegularFile, std::string& error) {
  path_ = path;
  if (path.empty() || path == "-") {
    kind_ = Kind::Stdout;
    if (needsRegularFile) {
      error = "this format needs a regular file: give --out FILE";
      return false;
    }
    return true;
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && status.type() != fs::file_type::not_found) {
    error = "--out '" + path + "': " + ec.message();
    return false;
  }
  switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::regular:
      kind_ = Kind::Replace;
      return true;
    case fs::file_type::fifo:
    case fs::file_type::character:
      if (needsRegularFile) {
        error = "--out '" + path + "' is not a regular file, and this format needs one";
        return false;
      }
      kind_ = Kind::PassThrough;
      return true;
    case fs::file_type::symlink:
      error = "--out '" + path + "' is a symbolic link; it is left alone: give the path it points to";
      return false;
    case fs::file_type::directory:
      error = "--out '" + path + "' is a folder";
      return false;
    default:
      error = "--out '" + path + "' is not a regular file, a FIFO or a character device; it is left alone";
      return false;
  }
}

bool OutputTarget::open(std::string& error) {
  if (kind_ == Kind::Stdout) {
    fd_ = 1;
#if defined(_WIN32)
    _setmode(1, O_BINARY);
#endif
    return true;
  }
  if (kind_ == Kind::PassThrough) {
    fd_ = TAMRAK_OPEN(path_.c_str(), O_WRONLY | O_BINARY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  // A name no other file has: created exclusively, so a file left by an
  // earlier run (or anybody's) is never opened or truncated.
  const fs::path target(path_);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device seed;
  std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += suffix;
    name += ".part";
    const fs::path candidate = folder / name;
    fd_ = TAMRAK_OPEN(candidate.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      writePath_ = candidate.string();
      return true;
    }
    if (errno != EEXIST) {
      error = candidate.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  error = "no free temporary name beside '" + path_ + "'";
  return false;
}

void OutputTarget::closeFd() {
  if (fd_ > 2) TAMRAK_CLOSE(fd_);
  if (fd_ > 2 || kind_ != Kind::Stdout) fd_ = -1;
}

bool OutputTarget::commit(std::string& error) {
  if (kind_ == Kind::Stdout) return true;
  if (fd_ >= 0) {
#if !defined(_WIN32)
    if (kind_ == Kind::Replace && ::fsync(fd_) != 0) {
      error = writePath_ + ": " + std::strerror(errno);
      closeFd();
      return false;
    }
#endif
    const int fd = fd_;
    fd_ = -1;
    if (TAMRAK_CLOSE(fd) != 0) {
      error = (kind_ == Kind::Replace ? writePath_ : path_) + ": " + std::strerror(errno);
      return false;
    }
  }
  if (kind_ != Kind::Replace) return true;
  std::error_code ec;
  fs::rename(writePath_, path_, ec);
  if (ec) {
    error = "renaming '" + writePath_ + "' to '" + path_ + "': " + ec.message();
    return false;
  }
  writePath_.clear();
  return true;
}

void OutputTarget::abandon() {
  closeFd();
  if (kind_ == Kind::Replace && !writePath_.empty()) {
    std::error_code ec;
    fs::remove(writePath_, ec);
    writePath_.clear();
  }
}

OutputTarget::~OutputTarget() { abandon(); }

}  // namespace tamrak::cli
