#include "sr_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "fd_io.h"

namespace tamrak::writers {

struct SrWriter::Window {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t position = 0;
  time_t mtime = 0;
  zip_error_t error{};
};

namespace {

// Samples held per channel before they go to its spool: few large writes at
// any rate, 256 KiB per channel.
constexpr size_t kPendingSamples = size_t{1} << 16;

zip_t* zipOf(void* archive) { return static_cast<zip_t*>(archive); }

std::string zipOpenError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// libzip reads a chunk entry's data through this when the archive is closed:
// one window of a channel's spool file.
zip_int64_t readWindow(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* w = static_cast<SrWriter::Window*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      w->position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t want = std::min<uint64_t>(length, w->length - w->position);
      uint64_t done = 0;
      while (done < want) {
        const ssize_t got = ::pread(w->fd, static_cast<char*>(data) + done, want - done,
                                    static_cast<off_t>(w->offset + w->position + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          zip_error_set(&w->error, ZIP_ER_READ, got < 0 ? errno : EIO);
          return -1;
        }
        done += static_cast<uint64_t>(got);
      }
      w->position += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:  // the window belongs to the writer
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &w->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->size = w->length;
      st->mtime = w->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&w->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&w->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A new file in `folder`, unlinked at once: it lives as long as its descriptor.
int anonymousFile(const std::filesystem::path& folder) {
  std::string name = (folder / ".tamrak-sr-spool-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    throw WriteError("sigrok session: creating a spool file in '" + folder.string() +
                     "' failed: " + std::strerror(errno));
  }
  ::unlink(name.c_str());
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

float littleEndian(float value) {
  if constexpr (std::endian::native == std::endian::little) {
    return value;
  } else {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 24) | ((bits >> 8) & 0xFF00u) | ((bits << 8) & 0xFF0000u) | (bits << 24);
    std::memcpy(&value, &bits, sizeof bits);
    return value;
  }
}

}  // namespace

SrWriter::SrWriter(std::string path, uint64_t entryBytes)
    : path_(std::move(path)), entryBytes_(std::max<uint64_t>(entryBytes, sizeof(float))) {}

SrWriter::~SrWriter() { release(); }

std::string SrWriter::rateText(uint32_t rate) {
  if (rate != 0 && rate % 1000000 == 0) return std::to_string(rate / 1000000) + " MHz";
  if (rate != 0 && rate % 1000 == 0) return std::to_string(rate / 1000) + " kHz";
  return std::to_string(rate) + " Hz";
}

void SrWriter::begin(const StreamInfo& info) {
  release();
  if (info.channels.empty()) throw WriteError("sigrok session: no channels selected");
  // Key order matters to sigrok's reader: the channels exist once `total
  // analog` is read, and take their names after it.
  metadata_ = "[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate=" + rateText(info.sampleRate) +
              "\ntotal analog=" + std::to_string(info.channels.size()) + "\n";
  const std::vector<std::string> names = channelNames(info.channels);
  for (size_t k = 0; k < names.size(); ++k)
    metadata_ += "analog" + std::to_string(k + 1) + "=" + names[k] + "\n";

  int code = 0;
  zip_t* archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr)
    throw WriteError("sigrok session: opening '" + path_ + "' failed: " + zipOpenError(code));
  archive_ = archive;
  const auto add = [&](const char* name, const void* data, size_t size) {
    zip_source_t* source = zip_source_buffer(archive, data, size, 0);
    if (source == nullptr || zip_file_add(archive, name, source, 0) < 0) {
      if (source != nullptr) zip_source_free(source);
      throw WriteError(std::string("sigrok session: adding '") + name + "' failed: " + zip_strerror(archive));
    }
  };
  static const char kVersion[] = "2";
  add("version", kVersion, 1);
  add("metadata", metadata_.data(), metadata_.size());

  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  spools_.resize(info.channels.size());
  for (Spool& spool : spools_) {
    spool.fd = anonymousFile(folder.empty() ? std::filesystem::path(".") : folder);
    spool.pending.reserve(kPendingSamples);
  }
}

void SrWriter::append(Spool& spool, const float* samples, size_t count) {
  while (count > 0) {
    if (spool.pending.size() == kPendingSamples) spill(spool);
    const size_t take = std::min(count, kPendingSamples - spool.pending.size());
    for (size_t i = 0; i < take; ++i) spool.pending.push_back(littleEndian(samples[i]));
    samples += take;
    count -= take;
  }
}

void SrWriter::spill(Spool& spool) {
  const size_t bytes = spool.pending.size() * sizeof(float);
  writeAll(spool.fd, spool.pending.data(), bytes);
  spool.bytes += bytes;
  spool.pending.clear();
}

void SrWriter::write(const float* block, size_t rows) {
  for (size_t k = 0; k < spools_.size(); ++k) append(spools_[k], block + k * rows, rows);
}

void SrWriter::skip(uint64_t rows) {
  static const std::vector<float> nan(kPendingSamples, std::numeric_limits<float>::quiet_NaN());
  while (rows > 0) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(rows, nan.size()));
    for (Spool& spool : spools_) append(spool, nan.data(), take);
    rows -= take;
  }
}

void SrWriter::addEntries() {
  // Every channel holds the same number of rows. The chunks are of equal
  // size (whole samples), at most kMaxChunks of them; an empty run still has
  // one chunk per channel, which sigrok needs to find the channel.
  const uint64_t bytes = spools_.front().bytes;
  uint64_t chunks = std::clamp<uint64_t>((bytes + entryBytes_ - 1) / entryBytes_, 1, kMaxChunks);
  uint64_t per = (bytes + chunks - 1) / chunks;
  per = std::max<uint64_t>((per + sizeof(float) - 1) / sizeof(float) * sizeof(float), sizeof(float));
  chunks = std::max<uint64_t>((bytes + per - 1) / per, 1);

  zip_t* archive = zipOf(archive_);
  windows_.resize(spools_.size() * chunks);  // not resized again: libzip keeps their addresses
  const time_t now = std::time(nullptr);
  for (size_t k = 0; k < spools_.size(); ++k) {
    for (uint64_t n = 0; n < chunks; ++n) {
      Window& w = windows_[k * chunks + n];
      w.fd = spools_[k].fd;
      w.offset = n * per;
      w.length = std::min(per, bytes - std::min(bytes, w.offset));
      w.mtime = now;
      zip_error_init(&w.error);
      const std::string name = "analog-1-" + std::to_string(k + 1) + "-" + std::to_string(n + 1);
      zip_source_t* source = zip_source_function(archive, readWindow, &w);
      const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, 0);
      if (index < 0) {
        if (source != nullptr) zip_source_free(source);
        throw WriteError("sigrok session: adding '" + name + "' failed: " + zip_strerror(archive));
      }
      if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) < 0) {
        throw WriteError("sigrok session: " + std::string(zip_strerror(archive)));
      }
    }
  }
}

void SrWriter::finish(const TamrakAcqStatus&) {
  for (Spool& spool : spools_) spill(spool);
  addEntries();
  zip_t* archive = zipOf(archive_);
  if (zip_close(archive) < 0) {
    const std::string reason = zip_strerror(archive);
    throw WriteError("sigrok session: writing '" + path_ + "' failed: " + reason);  // release() discards it
  }
  archive_ = nullptr;
  release();
}

void SrWriter::release() {
  if (archive_ != nullptr) zip_discard(zipOf(archive_));
  archive_ = nullptr;
  for (Spool& spool : spools_)
    if (spool.fd >= 0) ::close(spool.fd);
  spools_.clear();
  for (Window& w : windows_) zip_error_fini(&w.error);
  windows_.clear();
}

}  // namespace tamrak::writers
