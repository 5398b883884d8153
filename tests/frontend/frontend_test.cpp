#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "channel_list.h"
#include "device_limits.h"
#include "output_format.h"

namespace {

using namespace tamrak::frontend;

TEST(ChannelList, TakesListsOfInputsAndRangesAndNothingElse) {
  const struct {
    const char* text;
    std::optional<uint16_t> mask;
  } cases[] = {
      {"0", 0x0001},          {"15", 0x8000},          {"0-3", 0x000F},
      {"0,2,5", 0x0025},      {"0-3,8,12-15", 0xF10F}, {"15,0,4-5", 0x8031},
      {"3-3", 0x0008},        {"1,1,0-1", 0x0003},  // named twice, counted once
      {"010", 0x0400},                              // decimal: a leading zero is not octal
      {"0-15", 0xFFFF},       {"", std::nullopt},      {"16", std::nullopt},
      {"0-16", std::nullopt}, {"3-1", std::nullopt},   {"1,,2", std::nullopt},
      {"0,", std::nullopt},   {",0", std::nullopt},    {"-", std::nullopt},
      {"-3", std::nullopt},   {"3-", std::nullopt},    {"1-2-3", std::nullopt},
      {" 1", std::nullopt},   {"1, 2", std::nullopt},  {"+1", std::nullopt},
      {"0x1", std::nullopt},  {"a", std::nullopt},     {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseChannelList(c.text), c.mask) << "'" << c.text << "'";
}

TEST(ChannelList, TextIsTheShortestListAndReadsBack) {
  const struct {
    uint16_t mask;
    const char* text;
  } cases[] = {
      {0x010F, "0-3,8"}, {0x8031, "0,4-5,15"},           {0xFFFF, "0-15"},
      {0x0001, "0"},     {0x5555, "0,2,4,6,8,10,12,14"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channelListText(c.mask), c.text);
    EXPECT_EQ(parseChannelList(channelListText(c.mask)), c.mask) << c.text;
  }
  EXPECT_EQ(channelListText(0), "");
}

TEST(OutputFormat, TheFileNameChoosesIt) {
  const struct {
    const char* name;
    OutputFormat format;
  } cases[] = {
      {"run.csv", OutputFormat::Csv},       {"run.h5", OutputFormat::Hdf5},
      {"run.hdf5", OutputFormat::Hdf5},     {"RUN.H5", OutputFormat::Hdf5},
      {"run.HdF5", OutputFormat::Hdf5},     {"run.raw", OutputFormat::Raw},
      {"RUN.RAW", OutputFormat::Raw},       {"run", OutputFormat::Csv},
      {"run.sr", OutputFormat::Sr},         {"run.SR", OutputFormat::Sr},
      {"run.h5.csv", OutputFormat::Csv},    {"h5", OutputFormat::Csv},
      {"/a.h5/run.txt", OutputFormat::Csv}, {"run.h55", OutputFormat::Csv},
      {".h5", OutputFormat::Hdf5},          {"", OutputFormat::Csv},
      {"run.raw.gz", OutputFormat::Csv},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFromFileName(c.name), c.format) << c.name;
}

TEST(OutputFormat, NamesAreTheLowerCaseWords) {
  EXPECT_EQ(formatFromName("csv"), OutputFormat::Csv);
  EXPECT_EQ(formatFromName("hdf5"), OutputFormat::Hdf5);
  EXPECT_EQ(formatFromName("raw"), OutputFormat::Raw);
  EXPECT_EQ(formatFromName("sr"), OutputFormat::Sr);
  for (const char* other : {"", "CSV", "h5", "xls", "csv "})
    EXPECT_EQ(formatFromName(other), std::nullopt) << other;
}

TEST(Rate, SettableUpTo24BitsWarnedAboveTheLineRate) {
  const struct {
    long long rate;
    bool settable;
    bool warned;
  } cases[] = {
      {0, false, false},
      {-1, false, false},
      {1, true, false},
      {1000000, true, false},
      {TAMRAK_LINE_RATE, true, false},
      {TAMRAK_LINE_RATE + 1LL, true, true},
      {TAMRAK_RATE_MAX, true, true},
      {TAMRAK_RATE_MAX + 1LL, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rateSettable(c.rate), c.settable) << c.rate;
    const std::string warning = rateWarning(c.rate);
    EXPECT_EQ(!warning.empty(), c.warned) << c.rate << ": " << warning;
    if (c.warned) {
      EXPECT_NE(warning.find(std::to_string(c.rate)), std::string::npos) << warning;
      EXPECT_NE(warning.find("cannot deliver"), std::string::npos) << warning;
    }
  }
}

TEST(Ranges, EveryRangeOfTheHeaderSmallestFirst) {
  const std::vector<float> ranges(inputRanges().begin(), inputRanges().end());
  EXPECT_TRUE(std::is_sorted(ranges.begin(), ranges.end()));
  const float penwick[] = TAMRAK_PENWICK_RANGES;
  const float marlet[] = TAMRAK_MARLET_RANGES;
  EXPECT_EQ(ranges.size(), std::size(penwick));
  for (const float r : penwick) EXPECT_TRUE(isInputRange(r)) << r;
  for (const float r : marlet) EXPECT_TRUE(isInputRange(r)) << r;
  for (const float r : {0.0f, 3.0f, 10.24f, -10.0f}) EXPECT_FALSE(isInputRange(r)) << r;
  EXPECT_EQ(inputRangesText(), "0.5, 1, 2, 5, 10, 20, 24");
}

}  // namespace
