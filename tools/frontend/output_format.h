// The output formats and how a front end picks one: by name (--format) or
// by the file name's extension.
#pragma once

#include <optional>
#include <string_view>

namespace tamrak::frontend {

enum class OutputFormat { Csv, Hdf5, Raw, Sr };

// The format a file name asks for, by its extension in any case: .h5 and
// .hdf5 are HDF5, .raw is a raw capture, .sr a sigrok session, anything
// else is CSV.
OutputFormat formatFromFileName(std::string_view path);

// A format's name as given to --format ("csv", "hdf5", "raw", "sr"); nullopt for
// any other text.
std::optional<OutputFormat> formatFromName(std::string_view name);

}  // namespace tamrak::frontend
