// Where `acquire --out` writes. A regular file (or a new name) is written
// under a unique hidden name in the same folder (created exclusively, so no
// file is ever clobbered) and renamed over the real name as soon as its first
// rows are in it (publish()): a run that gets no rows leaves an existing file
// as it was, and a run killed after its first second leaves its rows under
// the real name. A FIFO or a character device is written through, as it
// stands. A symbolic link, a folder, a block device or anything else is
// refused and left alone. "-" (or no --out) is standard output.
#pragma once

#include <string>

#include "pending_file.h"

namespace tamrak::cli {

class OutputTarget {
 public:
  // Checks `path`; false with `error` set when it is refused. A format
  // that needs a regular file (HDF5) refuses standard output and pass-through.
  bool plan(const std::string& path, bool needsRegularFile, std::string& error);
  // Opens (or creates the temporary file); false with `error` set.
  bool open(std::string& error);
  // The descriptor to write to, and the path a format that opens the file
  // itself uses (the temporary file).
  int fd() const { return fd_; }
  const std::string& writePath() const { return kind_ == Kind::Replace ? pending_.hiddenPath() : path_; }
  // Closes the descriptor, keeping the temporary file (for a format that
  // opens the file by name).
  void closeFd();
  // Renames the file over the real name now (the writer's thread, once its
  // first rows are readable); false with `error` set.
  bool publish(std::string& error);
  bool isPassThrough() const { return kind_ == Kind::PassThrough; }
  // Closes the file, under the real name; false with `error` set.
  bool commit(std::string& error);
  // Removes the temporary file unless published (a run that gave no rows).
  void abandon();
  bool isStdout() const { return kind_ == Kind::Stdout; }
  const std::string& path() const { return path_; }
  ~OutputTarget();

 private:
  enum class Kind { Stdout, Replace, PassThrough };
  Kind kind_ = Kind::Stdout;
  std::string path_;
  writers::PendingFile pending_;
  int fd_ = -1;
};

}  // namespace tamrak::cli
