// A new file that takes its real name only once it holds rows. It is
// created under a unique hidden name beside the real one (exclusively, so
// no file is ever opened or truncated by it), written there, and renamed
// over the real name by publish() as soon as its first rows are readable:
// until then an existing file of that name stays as it was, and after it a
// crash leaves the rows under the name the user gave. The descriptor stays
// open across the rename, so writing goes on into the same file.
#pragma once

#include <atomic>
#include <string>

namespace tamrak::writers {

class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { discard(); }

  // Creates the hidden file beside `path`; its descriptor (ours to close
  // with close()) or -1 with `error` set.
  int create(const std::string& path, std::string& error);
  // Renames it over the real name (once; later calls return true at once).
  // False with `error` set when the rename failed. Any thread.
  bool publish(std::string& error);
  bool published() const { return published_.load(); }
  // The name the file has now.
  std::string currentPath() const { return published() ? path_ : hidden_; }
  const std::string& hiddenPath() const { return hidden_; }
  // Closes the descriptor (fsync first for durability); false with `error`.
  bool close(std::string& error);
  // Closes the descriptor only (for a format that opens the file by name).
  void closeDescriptor();
  // Closes the descriptor and removes the file unless it was published.
  void discard();
  int fd() const { return fd_; }

 private:
  bool renameOver(std::string& error);
  std::string path_;
  std::string hidden_;
  int fd_ = -1;
  std::atomic<bool> published_{false};
};

}  // namespace tamrak::writers
