#include "output_target.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "open_flags.h"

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
  fd_ = pending_.create(path_, error);
  return fd_ >= 0;
}

void OutputTarget::closeFd() {
  if (kind_ == Kind::Replace) {
    pending_.closeDescriptor();
  } else if (fd_ > 2) {
    TAMRAK_CLOSE(fd_);
  }
  if (fd_ > 2 || kind_ != Kind::Stdout) fd_ = -1;
}

bool OutputTarget::publish(std::string& error) { return kind_ != Kind::Replace || pending_.publish(error); }

bool OutputTarget::commit(std::string& error) {
  if (kind_ == Kind::Stdout) return true;
  if (kind_ == Kind::Replace) {
    fd_ = -1;
    return pending_.close(error);
  }
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (TAMRAK_CLOSE(fd) != 0) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void OutputTarget::abandon() {
  if (kind_ == Kind::Replace) {
    pending_.discard();
    fd_ = -1;
  } else {
    closeFd();
  }
}

OutputTarget::~OutputTarget() { abandon(); }

}  // namespace tamrak::cli
