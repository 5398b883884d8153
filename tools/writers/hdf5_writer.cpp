/*
 * Stores channel-by-channel blocks as rows of one growing HDF5 dataset, a chunk's worth at a time.
 * begin() has to come first: it creates the file and dataset and sizes the buffer that write()
 * transposes into. writeBuffered() appends that buffer when it is full, and finish() appends the
 * rest, adds the closing attributes and closes the file. skip() stores no rows and only records
 * where they are missing. HDF5 failures met on the way are thrown as WriteError, while scoped
 * handles release what was open.
 */
#include "hdf5_writer.h"

#include <hdf5.h>

#include <algorithm>

namespace tamrak::writers {
namespace {

void check(herr_t status, const char* what) {
  if (status < 0) throw WriteError(std::string("HDF5: ") + what + " failed");
}

hid_t checked(hid_t id, const char* what) {
  if (id < 0) throw WriteError(std::string("HDF5: ") + what + " failed");
  return id;
}

// Closes an HDF5 handle at the end of a scope.
struct Handle {
  hid_t id;
  // HDF5 has a separate close function for each kind of handle, so it is stored with the id:
  // H5Sclose for a dataspace, H5Aclose for an attribute.
  herr_t (*close)(hid_t);
  ~Handle() {
    if (id >= 0) close(id);
  }
};

// The type describes the value both in the file and in memory, so it must match T in size:
// H5Awrite reads as many bytes from &value as the type says.
template <typename T>
void scalarAttribute(hid_t object, const char* name, hid_t type, const T& value) {
  Handle space{checked(H5Screate(H5S_SCALAR), "a dataspace"), H5Sclose};
  Handle attribute{checked(H5Acreate2(object, name, type, space.id, H5P_DEFAULT, H5P_DEFAULT), name),
                   H5Aclose};
  check(H5Awrite(attribute.id, type, &value), name);
}

void stringAttribute(hid_t object, const char* name, const std::string& value) {
  Handle type{checked(H5Tcopy(H5T_C_S1), "a string type"), H5Tclose};
  check(H5Tset_size(type.id, std::max<size_t>(value.size(), 1)), "a string type");
  check(H5Tset_strpad(type.id, H5T_STR_NULLTERM), "a string type");
  Handle space{checked(H5Screate(H5S_SCALAR), "a dataspace"), H5Sclose};
  Handle attribute{checked(H5Acreate2(object, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), name),
                   H5Aclose};
  // The type has one byte even when the value is empty, so the data handed to H5Awrite has one
  // too.
  const std::string padded = value.empty() ? std::string(1, '\0') : value;
  check(H5Awrite(attribute.id, type.id, padded.data()), name);
}

void stringListAttribute(hid_t object, const char* name, const std::vector<std::string>& values) {
  // For variable-length strings H5Awrite expects an array of char pointers. These point into
  // values, which must stay unchanged until the write is done.
  std::vector<const char*> pointers;
  for (const std::string& v : values) pointers.push_back(v.c_str());
  Handle type{checked(H5Tcopy(H5T_C_S1), "a string type"), H5Tclose};
  check(H5Tset_size(type.id, H5T_VARIABLE), "a string type");
  const hsize_t count = values.size();
  Handle space{checked(H5Screate_simple(1, &count, nullptr), "a dataspace"), H5Sclose};
  Handle attribute{checked(H5Acreate2(object, name, type.id, space.id, H5P_DEFAULT, H5P_DEFAULT), name),
                   H5Aclose};
  check(H5Awrite(attribute.id, type.id, pointers.data()), name);
}

}  // namespace

Hdf5Writer::Hdf5Writer(std::string path) : path_(std::move(path)) {}

// Without a finish() before it, this closes the handles but does not write the rows still waiting
// in rowMajor_.
Hdf5Writer::~Hdf5Writer() { close(); }

void Hdf5Writer::begin(const StreamInfo& info) {
  // The library's own error stack print-out would repeat what WriteError says.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  channels_ = info.channels.size();
  // Tested before H5Fcreate, so that an empty selection throws without truncating a file already
  // at the path.
  if (channels_ == 0) throw WriteError("HDF5: no channels selected");
  file_ = checked(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "creating the file");

  // The dataset starts with no rows and grows along its first dimension. HDF5 allows an unlimited
  // dimension only with a chunked layout, hence the H5Pset_chunk below.
  const hsize_t dims[2] = {0, channels_};
  const hsize_t maxDims[2] = {H5S_UNLIMITED, channels_};
  const hsize_t chunk[2] = {kChunkRows, channels_};
  Handle space{checked(H5Screate_simple(2, dims, maxDims), "a dataspace"), H5Sclose};
  Handle create{checked(H5Pcreate(H5P_DATASET_CREATE), "dataset properties"), H5Pclose};
  check(H5Pset_chunk(create.id, 2, chunk), "chunking");
  // The limit counts samples over all channels and is inclusive: 8 channels at 250000 rows/s make
  // exactly 2000000 and are compressed, at 250001 they are not.
  if (static_cast<uint64_t>(info.sampleRate) * channels_ <= kCompressedSamplesPerSecond) {
    // Filters run in the order they are added. Shuffle has to precede deflate, because grouping
    // the floats' bytes by position is what makes them compress better.
    check(H5Pset_shuffle(create.id), "shuffle");
    check(H5Pset_deflate(create.id, 1), "deflate");
  }
  dataset_ = checked(H5Dcreate2(static_cast<hid_t>(file_), "samples", H5T_IEEE_F32LE, space.id, H5P_DEFAULT,
                                create.id, H5P_DEFAULT),
                     "creating the dataset");
  const hid_t d = static_cast<hid_t>(dataset_);
  scalarAttribute(d, "sample_rate", H5T_NATIVE_UINT32, info.sampleRate);
  scalarAttribute(d, "range", H5T_NATIVE_FLOAT, info.range);
  scalarAttribute(d, "channel_mode", H5T_NATIVE_INT32, static_cast<int32_t>(info.channelMode));
  scalarAttribute(d, "device_index", H5T_NATIVE_INT32, static_cast<int32_t>(info.device));
  stringAttribute(d, "start_time", info.startTime);
  stringListAttribute(d, "channel_names", channelNames(info.channels));
  stringListAttribute(d, "channel_units", std::vector<std::string>(channels_, "V"));
  {
    const hsize_t count = channels_;
    std::vector<int32_t> numbers(info.channels.begin(), info.channels.end());
    Handle list{checked(H5Screate_simple(1, &count, nullptr), "a dataspace"), H5Sclose};
    Handle attribute{
        checked(H5Acreate2(d, "channels", H5T_NATIVE_INT32, list.id, H5P_DEFAULT, H5P_DEFAULT), "channels"),
        H5Aclose};
    check(H5Awrite(attribute.id, H5T_NATIVE_INT32, numbers.data()), "channels");
  }
  rowMajor_.assign(kChunkRows * channels_, 0.0f);
  buffered_ = 0;
  rowsWritten_ = 0;
  rowsDropped_ = 0;
  gaps_.clear();
}

void Hdf5Writer::skip(uint64_t rows) {
  if (rows == 0) return;
  // The position counts rows still in the buffer, as they will precede the gap in the dataset.
  // With 16384 rows written and 100 buffered, skip(50) records the pair (16484, 50); a skip(20)
  // directly after makes it (16484, 70).
  const uint64_t at = rowsWritten_ + buffered_;
  rowsDropped_ += rows;
  if (!gaps_.empty() && gaps_[gaps_.size() - 2] == at) {
    gaps_.back() += rows;  // no row between: one gap
    return;
  }
  gaps_.push_back(at);
  gaps_.push_back(rows);
}

void Hdf5Writer::write(const float* block, size_t rows) {
  size_t done = 0;
  while (done < rows) {
    // Fills the buffer up to the chunk boundary at most. A block of 20000 rows on an empty buffer
    // is taken as 16384 rows, which are written out, and then 3616, which wait.
    const size_t take = std::min(rows - done, kChunkRows - buffered_);
    for (size_t r = 0; r < take; ++r) {
      float* out = rowMajor_.data() + (buffered_ + r) * channels_;
      // The block holds all rows of channel 0, then all of channel 1, and so on; the dataset wants
      // the channels of a row side by side.
      for (size_t k = 0; k < channels_; ++k) out[k] = block[k * rows + done + r];
    }
    buffered_ += take;
    done += take;
    if (buffered_ == kChunkRows) writeBuffered();
  }
}

void Hdf5Writer::writeBuffered() {
  if (buffered_ == 0) return;
  const hid_t d = static_cast<hid_t>(dataset_);
  const hsize_t newDims[2] = {rowsWritten_ + buffered_, channels_};
  // The extent must grow before H5Dget_space is called, since a dataspace fetched earlier would
  // still have the old size and the selection would lie outside it.
  check(H5Dset_extent(d, newDims), "extending the dataset");
  Handle fileSpace{checked(H5Dget_space(d), "a dataspace"), H5Sclose};
  const hsize_t start[2] = {rowsWritten_, 0};
  const hsize_t count[2] = {buffered_, channels_};
  check(H5Sselect_hyperslab(fileSpace.id, H5S_SELECT_SET, start, nullptr, count, nullptr), "selecting rows");
  Handle memory{checked(H5Screate_simple(2, count, nullptr), "a dataspace"), H5Sclose};
  check(H5Dwrite(d, H5T_NATIVE_FLOAT, memory.id, fileSpace.id, H5P_DEFAULT, rowMajor_.data()),
        "writing rows");
  // Counted only after H5Dwrite succeeded. Until finish() this advances by whole chunks, so each
  // write starts on a chunk boundary and a compressed chunk is not reopened.
  rowsWritten_ += buffered_;
  buffered_ = 0;
}

void Hdf5Writer::finish(const TamrakAcqStatus& status) {
  // The last, partly filled chunk goes out first, so the dataset is complete before its closing
  // attributes are added.
  writeBuffered();
  const hid_t d = static_cast<hid_t>(dataset_);
  scalarAttribute(d, "rows_stored", H5T_NATIVE_UINT64, status.rowsStored);
  scalarAttribute(d, "rows_overwritten", H5T_NATIVE_UINT64, status.rowsOverwritten);
  scalarAttribute(d, "transfers_done", H5T_NATIVE_UINT64, status.transfersDone);
  scalarAttribute(d, "transfers_failed", H5T_NATIVE_UINT64, status.transfersFailed);
  scalarAttribute(d, "rows_dropped", H5T_NATIVE_UINT64, rowsDropped_);
  if (!gaps_.empty()) {
    // gaps_ is a flat list of pairs, so 4 values become a 2 x 2 attribute.
    const hsize_t dims[2] = {gaps_.size() / 2, 2};
    Handle space{checked(H5Screate_simple(2, dims, nullptr), "gaps"), H5Sclose};
    Handle attribute{
        checked(H5Acreate2(d, "gaps", H5T_NATIVE_UINT64, space.id, H5P_DEFAULT, H5P_DEFAULT), "gaps"),
        H5Aclose};
    check(H5Awrite(attribute.id, H5T_NATIVE_UINT64, gaps_.data()), "gaps");
  }
  check(H5Fflush(static_cast<hid_t>(file_), H5F_SCOPE_GLOBAL), "flushing the file");
  const hid_t file = static_cast<hid_t>(file_);
  H5Dclose(d);
  // Both members are cleared before the checked H5Fclose: if that throws, the destructor must not
  // close the same handles again.
  dataset_ = -1;
  file_ = -1;
  check(H5Fclose(file), "closing the file");
}

// Results are ignored because the destructor calls this and must not throw. After a completed
// finish() both handles are -1 and nothing happens.
void Hdf5Writer::close() {
  if (dataset_ >= 0) H5Dclose(static_cast<hid_t>(dataset_));
  if (file_ >= 0) H5Fclose(static_cast<hid_t>(file_));
  dataset_ = file_ = -1;
}

}  // namespace tamrak::writers
