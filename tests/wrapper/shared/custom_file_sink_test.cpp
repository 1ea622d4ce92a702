/*
 * Drives custom_file_sink_mt through real spdlog loggers and compares the bytes that land in the
 * file. The masking and limit tests go through LogOnce, which registers the words before logging;
 * the SinkFile tests build their own sinks to check the file mode, appending and the error on
 * opening.
 */
#include "custom_file_sink.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using com::quandrel::veltor::logger::custom_file_sink_mt;
using veltor_test::TempDir;

// Writes one record through a logger with the runtime's plain pattern and returns the file.
std::string LogOnce(const std::string& message, const std::vector<std::string>& words) {
  TempDir dir;
  const std::string file = dir / "info.log";
  {
    // The inner block destroys logger and sink before the file is read, and the read is done
    // before TempDir goes.
    auto sink = std::make_shared<custom_file_sink_mt>(file);
    for (const auto& word : words) sink->AddSensitiveWord(word);
    spdlog::logger logger("sink_test", sink);
    logger.set_pattern("%v");
    logger.info("{}", message);
    logger.flush();
  }
  return veltor_test::ReadFile(file);
}

struct MaskCase {
  const char* name;
  std::string message;
  std::vector<std::string> words;
  std::string written;
};

class SinkMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SinkMasking, ReplacesWordsAsPlainText) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(LogOnce(c.message, c.words), c.written);
}

// In "abcd" the set order tries "abc" before "bcd", whatever the order of adding, which gives
// "****d"; the other way round would give "a****".
INSTANTIATE_TEST_SUITE_P(
    Cases, SinkMasking,
    ::testing::Values(
        MaskCase{"EveryOccurrence", "key=s3cr3t again s3cr3t", {"s3cr3t"}, "key=**** again ****"},
        MaskCase{"FirstWordInSetOrderWins", "abcd", {"bcd", "abc"}, "****d"},
        MaskCase{"PatternCharactersAreLiteral", "a+b (x) a.b a+b", {"a+b", "(x)"}, "**** **** a.b ****"},
        MaskCase{"EmptyWordIgnored", "plain", {""}, "plain"},
        MaskCase{"JsonEscapedFormMasked", R"({"secret":"q\"w\\e"} q"w\e)", {"q\"w\\e"}, R"({"secret":"****"} ****)"},
        MaskCase{"MaskIsNeverRescanned", "a*b", {"*"}, "a****b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SinkLimit, RecordAtTheLimitIsKeptWhole) {
  const std::string message(custom_file_sink_mt::kRecordLimit - 1, 'x');  // plus the line end
  EXPECT_EQ(LogOnce(message, {}), message);
}

TEST(SinkLimit, LongerRecordIsCutWithItsFullLength) {
  const std::string message(custom_file_sink_mt::kRecordLimit, 'x');  // 30721 bytes with the line end
  // The first kRecordLimit bytes stay, then the marker names the length before the cut, line end
  // included: 30720 + 1 = 30721.
  EXPECT_EQ(LogOnce(message, {}), message + "...[30721]...\n");
}

TEST(SinkLimit, WordsAreMaskedBeforeTheCut) {
  // A secret straddling the limit would leave its first half in the file if the cut came first.
  const std::string secret = "TOPSECRETVALUE";
  // The secret has 14 bytes, so the raw record passes the limit by 4 even without its line end;
  // with the 4-byte mask it ends 6 below the limit and no marker appears.
  const std::string prefix(custom_file_sink_mt::kRecordLimit - 10, 'x');
  EXPECT_EQ(LogOnce(prefix + secret, {secret}), prefix + "****");
}

TEST(SinkFile, CreatedPrivateAndAppended) {
  TempDir dir;
  const std::string file = dir / "wrapper.log";
  // A new sink opens the same file in each round, so truncating on open would lose "one".
  for (const char* message : {"one", "two"}) {
    auto sink = std::make_shared<custom_file_sink_mt>(file);
    spdlog::logger logger("sink_test", sink);
    // spdlog's formatter adds its own line end after the pattern, yet the file holds one per
    // record, so the sink leaves that one out.
    logger.set_pattern("%v \n");
    logger.info(message);
  }
  EXPECT_EQ(veltor_test::ReadFile(file), "one \ntwo \n");
  EXPECT_EQ(veltor_test::FileMode(file), 0600u);
}

TEST(SinkFile, UnopenableFileThrowsTheLibraryError) {
  TempDir dir;
  const std::string file = dir / "missing/wrapper.log";
  try {
    custom_file_sink_mt sink(file);
    FAIL() << "no error";
  } catch (const spdlog::spdlog_ex& error) {
    EXPECT_EQ(std::string(error.what()), "Could not open file " + file);
  }
}

}  // namespace
