#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "channel_list.h"
#include "device_limits.h"
#include "output_format.h"
#include "si_number.h"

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

TEST(SiNumber, CountsTakeSuffixesAndStayWhole) {
  const struct {
    const char* text;
    std::optional<long long> count;  // within [1, 2^50]
  } cases[] = {
      {"1000", 1000},
      {"010", 10},
      {"1M", 1000000},
      {"250k", 250000},
      {"250K", 250000},
      {"1.5M", 1500000},
      {".5k", 500},
      {"1e6", 1000000},
      {"1E3", 1000},
      {"2.5e3", 2500},
      {"1e-0", 1},
      {"1G", 1000000000},
      {"16.777215M", 16777215},
      {"+5", 5},
      {"1.0001k", std::nullopt},  // not whole
      {"1e-1", std::nullopt},
      {"0", std::nullopt},  // below the minimum
      {"-5", std::nullopt},
      {"0x10", std::nullopt},
      {"1m", std::nullopt},  // milli or mega: neither
      {"1MHz", std::nullopt},
      {"1 M", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"k", std::nullopt},
      {"1e", std::nullopt},
      {"1kk", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e99999999", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1125899906842625", std::nullopt},  // 2^50 + 1
      {"1125899906842624", 1LL << 50},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSiCount(c.text, 1, 1LL << 50), c.count) << c.text;
}

TEST(SiNumber, NumbersTakeSuffixesAndFractions) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},
      {"0.005", 0.005},
      {"2.5k", 2500.0},
      {"1e-3", 0.001},
      {"-2", -2.0},
      {"0", 0.0},
      {"1M", 1e6},
      {"abc", std::nullopt},
      {"1.5s", std::nullopt},
      {"inf", std::nullopt},
      {"1e400", std::nullopt},
      {"0x1p3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSiNumber(c.text), c.value) << c.text;
}

TEST(Rate, ParsedWithSuffixesWithinTheSettableRates) {
  EXPECT_EQ(parseRate("1M"), 1000000u);
  EXPECT_EQ(parseRate("16777215"), static_cast<uint32_t>(TAMRAK_RATE_MAX));
  EXPECT_EQ(parseRate("16.777216M"), std::nullopt);
  EXPECT_EQ(parseRate("0"), std::nullopt);
  EXPECT_EQ(parseRate("1.5"), std::nullopt);
}

TEST(InputRangeAndDevice, ParsedByTheFrontEndsRules) {
  EXPECT_EQ(parseInputRange("10"), 10.0f);
  EXPECT_EQ(parseInputRange("0.5"), 0.5f);
  EXPECT_EQ(parseInputRange("24"), 24.0f);
  EXPECT_EQ(parseInputRange("3"), std::nullopt);
  EXPECT_EQ(parseInputRange(""), std::nullopt);
  EXPECT_EQ(parseDeviceIndex("0"), 0);
  EXPECT_EQ(parseDeviceIndex("010"), 10);
  EXPECT_EQ(parseDeviceIndex("127"), 127);
  EXPECT_EQ(parseDeviceIndex("128"), std::nullopt);
  EXPECT_EQ(parseDeviceIndex("1k"), std::nullopt);  // an index takes no multiplier
  EXPECT_EQ(parseDeviceIndex("0x1"), std::nullopt);
  EXPECT_EQ(parseDeviceIndex("-1"), std::nullopt);
  EXPECT_EQ(parseDeviceIndex(""), std::nullopt);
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
