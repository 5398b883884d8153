// The library's environment switches against the README's "Environment
// variables" table: every switch the library reads has its row, and the
// library reads the environment only through base/environment.cpp, so that
// the list there is the whole of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/environment.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variable names that start a row of the README's table.
std::set<std::string> readmeRows() {
  const std::string readme = readFile(TAMRAK_README_PATH);
  const size_t start = readme.find("## Environment variables");
  EXPECT_NE(start, std::string::npos) << "no Environment variables section";
  const size_t end = readme.find("\n## ", start + 1);
  const std::string section =
      readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::set<std::string> names;
  const std::regex row(R"(\n\| `(TAMRAK_[A-Z0-9_]+))");
  for (std::sregex_iterator it(section.begin(), section.end(), row), last; it != last; ++it)
    names.insert((*it)[1].str());
  return names;
}

TEST(Environment, EverySwitchHasItsRowInTheReadme) {
  const std::set<std::string> rows = readmeRows();
  ASSERT_FALSE(rows.empty());
  for (const tamrak::env::SwitchName& s : tamrak::env::kSwitches) {
    EXPECT_EQ(rows.count(s.name), 1u) << s.name << " has no row in the README's Environment variables table";
    EXPECT_STREQ(tamrak::env::name(s.which), s.name);
  }
}

TEST(Environment, OnlyTheEnvironmentFileReadsTheEnvironment) {
  const std::filesystem::path src = TAMRAK_LIBRARY_SRC;
  const std::filesystem::path own = src / "base" / "environment.cpp";
  const std::regex read(R"(\b(getenv|secure_getenv|_wgetenv|_dupenv_s|GetEnvironmentVariable[AW]?)\s*\()");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    ++files;
    if (std::filesystem::equivalent(entry.path(), own)) continue;
    EXPECT_FALSE(std::regex_search(readFile(entry.path()), read))
        << entry.path() << " reads the environment itself; add the switch to base/environment.h";
  }
  EXPECT_GT(files, 0) << "no sources under " << src;
  EXPECT_TRUE(std::regex_search(readFile(own), read)) << "the environment file reads nothing";
}

}  // namespace
