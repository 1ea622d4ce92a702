/*
 * Checks the logging set-up end to end: most tests start it on a temporary root, write records and
 * read the resulting file back as text. Layout, level filtering, masking and cutting are judged
 * from that text, while other tests look at the folders, the logger or a function's result. The
 * message handler and the spdlog registry are process-wide, so the fixture gives each test its own
 * folder and undoes both afterwards.
 */
#include "app/logging.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "domain/log_category.h"

namespace {

using com::quandrel::veltor::util::Logging;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    Logging::SetLogDir(Logging::LogDirFor(tmp_.path()));
  }
  // Takes the handler out before the logger goes, so a late Qt message does not reach logging that
  // is being dismantled. The entry in spdlog's registry would otherwise outlast the test.
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    Logging::ReleaseLogger();
    spdlog::drop(Logging::kLoggerName);
  }
  // Flushes first, since records may still sit in a buffer. A file that cannot be opened reads as
  // empty text.
  QString LogText() const {
    if (auto logger = Logging::Logger()) logger->flush();
    QFile file(Logging::LogDir() + "info.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir tmp_;
};

TEST_F(LoggingTest, LogFolderIsTheDaysFolderUnderTheRoot) {
  const QString dir = Logging::LogDir();
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(tmp_.path()) + R"(/logs_\d{4}_\d\d_\d\d/$)")
                  .match(dir).hasMatch()) << dir.toStdString();
  ASSERT_TRUE(Logging::Init(""));
  EXPECT_TRUE(QFileInfo(dir + "info.log").isFile());
  // Qt keeps one hex digit of permission bits per class, so 0x0077 selects group and others.
  EXPECT_EQ(QFileInfo(dir).permissions() & 0x0077, 0);
  EXPECT_EQ(QFileInfo(dir + "info.log").permissions() & 0x0077, 0);
}

TEST_F(LoggingTest, LineFormat) {
  ASSERT_TRUE(Logging::Init(""));
  VT_LOG(Info) << "hello" << 5 << QStringLiteral("quoted \"q\"") << "中文";
  const QString text = LogText();
  // Anchored at both ends without multiline mode, so the file must hold this one record and
  // nothing else. %1 takes the process id. The QString is expected in quotes with its inner quotes
  // escaped, the plain C strings bare.
  const QRegularExpression line(
      QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[I\] <%1:0x[0-9a-f]+> - hello 5 "quoted \\"q\\"" 中文 \n$)")
          .arg(getpid()));
  EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

struct LevelCase {
  const char* debug_switch;
  std::vector<std::string> written;  // letters of the categories that reach the file
};

class LoggingLevels : public LoggingTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggingLevels, SwitchTextDecidesTheLevel) {
  ASSERT_TRUE(Logging::Init(GetParam().debug_switch));
  VT_LOG(Trace) << "t";
  VT_LOG(Debug) << "d";
  VT_LOG(Info) << "i";
  VT_LOG(Warning) << "w";
  VT_LOG(Error) << "e";
  VT_LOG(Critical) << "c";
  std::vector<std::string> letters;
  const QRegularExpression level(R"(\] \[([A-Z])\] <)");
  for (auto it = level.globalMatch(LogText()); it.hasNext();) letters.push_back(it.next().captured(1).toStdString());
  EXPECT_EQ(letters, GetParam().written);
}

// Case matters: "TRACE" lets the T record through, while "trace" starts at D just as "1" does.
INSTANTIATE_TEST_SUITE_P(Switches, LoggingLevels,
                         ::testing::Values(LevelCase{"TRACE", {"T", "D", "I", "W", "E", "C"}},
                                           LevelCase{"trace", {"D", "I", "W", "E", "C"}},
                                           LevelCase{"1", {"D", "I", "W", "E", "C"}},
                                           LevelCase{"", {"I", "W", "E", "C"}}));

TEST_F(LoggingTest, CategoryDecidesTheLetterWhateverTheMessageType) {
  ASSERT_TRUE(Logging::Init(""));
  // Three records whose type and category disagree or where the category is absent: a warning in
  // the error category gets E, Qt's default category gets O, and a null category gets W although
  // the type is info.
  QMessageLogger(nullptr, 0, nullptr).warning(com::quandrel::veltor::util::LogCategory::Error()) << "as warning";
  qWarning("uncategorised");
  QMessageLogContext no_category;
  Logging::MessageHandler(QtInfoMsg, no_category, "without category");
  const QString text = LogText();
  EXPECT_TRUE(text.contains(QRegularExpression(R"(\[E\] <[^>]*> - as warning)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(R"(\[O\] <[^>]*> - uncategorised)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(R"(\[W\] <[^>]*> - without category)"))) << text.toStdString();
}

TEST_F(LoggingTest, AttachLoggerAcceptsFourLevelNames) {
  ASSERT_TRUE(Logging::Init(""));
  const struct {
    const char* name;
    spdlog::level::level_enum expected;
  } steps[] = {{"warn", spdlog::level::warn},   {"warning", spdlog::level::warn}, {"debug", spdlog::level::debug},
               {"trace", spdlog::level::debug}, {"critical", spdlog::level::debug}, {"error", spdlog::level::err},
               {"", spdlog::level::err},        {"info", spdlog::level::info}};
  // The steps run in order on one logger, so an expectation can rest on the step before: "trace"
  // and "critical" still read debug after "debug", and the empty name still reads err after
  // "error".
  for (const auto& step : steps) {
    Logging::AttachLogger(step.name);
    EXPECT_EQ(Logging::Logger()->level(), step.expected) << step.name;
  }
  // Once the name is gone from the registry, attaching must leave a null logger, not keep the
  // earlier one, and logging must survive that.
  spdlog::drop(Logging::kLoggerName);
  Logging::AttachLogger("warn");
  EXPECT_EQ(Logging::Logger(), nullptr);
  VT_LOG(Error) << "no logger, dropped";
}

TEST_F(LoggingTest, ALineBelowTheLevelIsNotFormattedAndALevelChangeLetsItThrough) {
  ASSERT_TRUE(Logging::Init(""));
  // Counts how often the streamed operand is evaluated. At info neither call runs it (0), at debug
  // one of two does (1), and at error the Error record adds one more (2).
  int formatted = 0;
  const auto item = [&formatted] {
    ++formatted;
    return "costly item";
  };
  VT_LOG(Debug) << item();
  VT_LOG(Trace) << item();
  EXPECT_EQ(formatted, 0);
  Logging::AttachLogger("debug");
  VT_LOG(Debug) << item();
  VT_LOG(Trace) << item();
  EXPECT_EQ(formatted, 1);
  EXPECT_TRUE(LogText().contains(QRegularExpression(R"(\[D\] <[^>]*> - costly item)")));
  Logging::AttachLogger("error");
  VT_LOG(Info) << item();
  VT_LOG(Error) << item();
  EXPECT_EQ(formatted, 2);
}

TEST_F(LoggingTest, MaskWordsAlsoInJsonFormAndBeforeTheCut) {
  ASSERT_TRUE(Logging::Init(""));
  Logging::AddMaskWord("pa\"ss");
  // An empty word occurs at every position of a text, so the exact text expected below also shows
  // that it masks nothing.
  Logging::AddMaskWord("");
  VT_LOG(Info) << "raw pa\"ss json" << R"({"secret":"pa\"ss"})";
  // Copies of the word run across the cut position (the line prefix is under 100 bytes), so
  // one of them straddles it: words are masked whole before the record is cut.
  std::string repeated;
  // Forty copies of five characters make 200. With a prefix of 60, say, they span 30680 to 30880,
  // around the cut at 30720; masked to four characters each they would still reach 30840.
  for (int i = 0; i < 40; ++i) repeated += "pa\"ss";
  VT_LOG(Info) << (std::string(30720 - 100, 'x') + repeated).c_str();
  const QString text = LogText();
  EXPECT_FALSE(text.contains("pa\"ss")) << text.left(300).toStdString();
  EXPECT_FALSE(text.contains("pa\\\"ss"));
  EXPECT_TRUE(text.contains(R"(raw **** json {"secret":"****"})"));
  // Looks for the front part of a word, which a cut made before masking could leave behind.
  EXPECT_FALSE(text.contains("pa\""));
  const int cut = text.indexOf("...[");
  ASSERT_GT(cut, 8);
  EXPECT_TRUE(QRegularExpression(R"(^[x*]+$)").match(text.mid(cut - 8, 8)).hasMatch()) << text.mid(cut - 8, 8).toStdString();
}

TEST_F(LoggingTest, LongRecordsAreCutWithTheirFullLength) {
  ASSERT_TRUE(Logging::Init(""));
  VT_LOG(Info) << std::string(40000, 'z').c_str();
  const QString text = LogText();
  const int cut = text.indexOf("...[");
  // The text starts with the record, so this index counts the line prefix as well as the message.
  // The number in the marker is the length before the cut, hence above 40000.
  ASSERT_EQ(cut, 30720);
  const QRegularExpression tail(R"(\.\.\.\[(\d+)\]\.\.\.\n$)");
  auto match = tail.match(text);
  ASSERT_TRUE(match.hasMatch()) << text.right(40).toStdString();
  EXPECT_GT(match.captured(1).toInt(), 40000);
}

TEST_F(LoggingTest, MaskedSecretsInLoggedJson) {
  const nlohmann::json start = nlohmann::json::parse(
      R"({"app_id":"a","secret":"s","sdk_key":"k","nested":{"password":"p","net_proxy_settings":{"user":"u"}},"list":[{"secret":1}]})");
  // Matching keys are masked at any depth, inside arrays too, and the whole value goes whatever
  // its type: the settings object and the number 1 both become the same string.
  EXPECT_EQ(Logging::MaskedSecrets(start), nlohmann::json::parse(
      R"({"app_id":"a","secret":"****","sdk_key":"****","nested":{"password":"****","net_proxy_settings":"****"},"list":[{"secret":"****"}]})"));
}

TEST_F(LoggingTest, EarlyHandlerDropsEverything) {
  const QString capture_path = tmp_.path() + "/stderr.txt";
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  FILE* capture = fopen(QFile::encodeName(capture_path).constData(), "w");
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), STDERR_FILENO);
  Logging::InstallEarlyHandler();
  qWarning("params with secret");
  VT_LOG(Info) << "before init";
  // Pushes out buffered text while the descriptor still points at the capture file; after the
  // restore it would go to the real stderr and the size check would miss it.
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  fclose(capture);
  EXPECT_EQ(QFileInfo(capture_path).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(Logging::LogDir() + "info.log"));
}

TEST_F(LoggingTest, InitFailsQuietlyWhenTheFileCannotBeOpened) {
  Logging::SetLogDir(tmp_.path() + "/file-not-folder/");
  // A plain file stands where the log folder should be, so the folder cannot be made whatever
  // rights the test runs with.
  QFile blocker(tmp_.path() + "/file-not-folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(Logging::Init(""));
  VT_LOG(Error) << "dropped";
}

void SetModificationTime(const QString& path, time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
}

TEST_F(LoggingTest, PruningKeepsTheTenNewestLogFolders) {
  const QString root = tmp_.path() + "/prune";
  const time_t base = 1700000000;
  QStringList names;
  for (int i = 0; i < 12; ++i) names << QString("logs_2024_01_%1").arg(i, 2, 10, QChar('0'));
  names[11] = "logs";  // a folder named just "logs" counts too (and is the newest here)
  for (int i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(QDir().mkpath(root + "/" + names[i]));
    QFile(root + "/" + names[i] + "/info.log").open(QIODevice::WriteOnly);
  }
  ASSERT_TRUE(QDir().mkpath(root + "/other_old"));
  ASSERT_TRUE(QDir().mkpath(root + "/target"));
  ASSERT_EQ(symlink(QFile::encodeName(root + "/target").constData(), QFile::encodeName(root + "/logs_link").constData()), 0);
  // Times are set last because creating info.log or a link updates the modification time of the
  // folder that holds it. Entries lie a minute apart, with index 0 the oldest.
  for (int i = 0; i < names.size(); ++i) SetModificationTime(root + "/" + names[i], base + i * 60);
  SetModificationTime(root + "/other_old", base - 1000);

  // The argument names one log folder, and its siblings are pruned. Of twelve candidates the two
  // oldest go; other_old is older still but lacks the name prefix, and the link and its target
  // must both survive.
  Logging::CleanOldLogDirs(root + "/logs/");
  QStringList left = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_FALSE(left.contains(names[0]));
  EXPECT_FALSE(left.contains(names[1]));
  for (int i = 2; i < names.size(); ++i) EXPECT_TRUE(left.contains(names[i])) << names[i].toStdString();
  EXPECT_TRUE(left.contains("other_old"));
  EXPECT_TRUE(QFileInfo(root + "/logs_link").isSymLink());
  EXPECT_TRUE(QFileInfo(root + "/target").isDir());

  Logging::CleanOldLogDirs(root + "/logs/");  // ten left: nothing more goes
  // NoSymLinks keeps logs_link out of the count, which leaves indexes 2 to 11.
  EXPECT_EQ(QDir(root).entryList({"logs*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks).size(), 10);
}

}  // namespace
