#include "csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "fd_io.h"

namespace tamrak::writers {
namespace {

// Room one row may need: a double and 16 floats at their longest, with commas.
constexpr size_t kMaxRowChars = 32 + 16 * 24;
constexpr size_t kBufferSize = 1 << 20;

}  // namespace

CsvWriter::CsvWriter(int fd) : fd_(fd), buffer_(kBufferSize) {}

void CsvWriter::begin(const StreamInfo& info) {
  rate_ = info.sampleRate > 0 ? static_cast<double>(info.sampleRate) : 1.0;
  channels_ = info.channels.size();
  row_ = 0;
  std::string header = "time";
  for (const std::string& name : channelNames(info.channels)) header += "," + name;
  header += '\n';
  std::memcpy(buffer_.data() + used_, header.data(), header.size());
  used_ += header.size();
}

void CsvWriter::write(const float* block, size_t rows) {
  for (size_t r = 0; r < rows; ++r) {
    if (buffer_.size() - used_ < kMaxRowChars) flush();
    char* out = buffer_.data() + used_;
    char* const end = buffer_.data() + buffer_.size();
    // Row i's time is i / rate: the division gives the double nearest to it,
    // and to_chars its shortest text.
    out = std::to_chars(out, end, static_cast<double>(row_) / rate_, std::chars_format::fixed).ptr;
    for (size_t k = 0; k < channels_; ++k) {
      *out++ = ',';
      out = std::to_chars(out, end, block[k * rows + r]).ptr;
    }
    *out++ = '\n';
    used_ = static_cast<size_t>(out - buffer_.data());
    ++row_;
  }
}

void CsvWriter::finish(const TamrakAcqStatus&) { flush(); }

void CsvWriter::flush() {
  writeAll(fd_, buffer_.data(), used_);
  used_ = 0;
}

}  // namespace tamrak::writers
