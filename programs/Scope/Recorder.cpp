#include "Recorder.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "csv_writer.h"
#include "output_format.h"
#include "writer_thread.h"
#if defined(TAMRAK_WRITERS_HDF5)
#include "hdf5_writer.h"
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace scope {
namespace {

// Creates or truncates `path` for writing; -1 and errno when it cannot.
int createFile(const std::string& path) {
  const std::filesystem::path p(std::u8string(path.begin(), path.end()));
#if defined(_WIN32)
  return ::_wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, 0666);
#endif
}

int closeFile(int fd) {
#if defined(_WIN32)
  return ::_close(fd);
#else
  return ::close(fd);
#endif
}

}  // namespace

// The front ends' rule; a raw capture holds packets, not rows, so a name
// ending .raw records CSV here as any other name does.
RecordFormat recordFormatFor(const std::string& path) {
  return tamrak::frontend::formatFromFileName(path) == tamrak::frontend::OutputFormat::Hdf5
             ? RecordFormat::Hdf5
             : RecordFormat::Csv;
}

bool hdf5Available() {
#if defined(TAMRAK_WRITERS_HDF5)
  return true;
#else
  return false;
#endif
}

Recorder::Recorder(size_t maxQueuedSamples) : maxQueued_(maxQueuedSamples) {}

Recorder::~Recorder() {
  if (thread_) close(TamrakAcqStatus{});
}

bool Recorder::open(const std::string& path, const tamrak::writers::StreamInfo& info) {
  if (thread_) {
    openError_ = "a recorder records one run";
    return false;
  }
  const RecordFormat format = recordFormatFor(path);
  if (format == RecordFormat::Hdf5 && !hdf5Available()) {
    openError_ = path + ": this build cannot write HDF5; record to a .csv file";
    return false;
  }
  // Created here for either format, so that a name that cannot be written
  // is refused at once rather than later from the writer thread.
  const int fd = createFile(path);
  if (fd < 0) {
    openError_ = path + ": " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<tamrak::writers::Writer> writer;
  if (format == RecordFormat::Csv) {
    fd_ = fd;
    writer = std::make_unique<tamrak::writers::CsvWriter>(fd_);
  } else {
    closeFile(fd);
#if defined(TAMRAK_WRITERS_HDF5)
    writer = std::make_unique<tamrak::writers::Hdf5Writer>(path);
#endif
  }
  channels_ = info.channels.size();
  thread_ = std::make_unique<tamrak::writers::WriterThread>(std::move(writer), info, maxQueued_);
  open_.store(true, std::memory_order_release);
  return true;
}

void Recorder::add(const float* block, size_t rows) {
  if (rows == 0 || !isOpen()) return;
  std::lock_guard lock(handOver_);
  if (!isOpen()) return;
  std::vector<float> copy = thread_->buffer(rows * channels_);
  std::copy(block, block + rows * channels_, copy.begin());
  if (thread_->offer(std::move(copy), rows) == tamrak::writers::WriterThread::Offer::Full)
    dropped_.fetch_add(rows, std::memory_order_relaxed);
}

bool Recorder::close(const TamrakAcqStatus& status) {
  {
    std::lock_guard lock(handOver_);
    if (!isOpen()) return openError_.empty() && (!thread_ || thread_->error().empty());
    open_.store(false, std::memory_order_release);
  }
  bool ok = thread_->finish(status);
  if (fd_ >= 0) {
    if (closeFile(fd_) != 0 && ok) {
      openError_ = std::string("closing the file failed: ") + std::strerror(errno);
      ok = false;
    }
    fd_ = -1;
  }
  return ok;
}

uint64_t Recorder::rowsWritten() const { return thread_ ? thread_->rowsWritten() : 0; }

std::string Recorder::error() const {
  if (thread_) {
    std::string e = thread_->error();
    if (!e.empty()) return e;
  }
  return openError_;
}

}  // namespace scope
