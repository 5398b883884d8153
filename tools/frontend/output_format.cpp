#include "output_format.h"

#include <algorithm>
#include <cctype>

namespace tamrak::frontend {
namespace {

// Whether `text` ends with the lower-case `suffix`, in any case.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char s, char t) { return s == std::tolower(static_cast<unsigned char>(t)); });
}

}  // namespace

OutputFormat formatFromFileName(std::string_view path) {
  if (endsWith(path, ".h5") || endsWith(path, ".hdf5")) return OutputFormat::Hdf5;
  if (endsWith(path, ".raw")) return OutputFormat::Raw;
  if (endsWith(path, ".sr")) return OutputFormat::Sr;
  return OutputFormat::Csv;
}

std::optional<OutputFormat> formatFromName(std::string_view name) {
  if (name == "csv") return OutputFormat::Csv;
  if (name == "hdf5") return OutputFormat::Hdf5;
  if (name == "raw") return OutputFormat::Raw;
  if (name == "sr") return OutputFormat::Sr;
  return std::nullopt;
}

}  // namespace tamrak::frontend
