// The day's log is bounded: past its size it is rotated into numbered files, the oldest of
// which goes, also while several runtimes write the same day's log at once.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/logging.h"
#include "domain/log_category.h"

namespace {

using com::quandrel::veltor::util::Logging;

constexpr unsigned long long kLimit = 64 * 1024;
constexpr int kBackups = 2;
// Each writer looks at the file's size again after at most this much of its own writing.
constexpr qint64 kOvershoot = kLimit / 16 + 1 + 4096;

// Writes about `bytes` of records through the runtime's logging, as a runtime with
// debugging on does.
void WriteRecords(qint64 bytes) {
  const std::string filler(200, 'x');
  for (qint64 written = 0; written < bytes; written += 260) VT_LOG(Debug) << "call" << filler.c_str();
}

class LogRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    Logging::SetLogDir(Logging::LogDirFor(tmp_.path()));
    Logging::SetFileLimits(kLimit, kBackups);
  }
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    Logging::ReleaseLogger();
    spdlog::drop(Logging::kLoggerName);
    Logging::SetFileLimits(Logging::kFileMaxBytes, Logging::kFileBackups);
  }

  // The log files of the day's folder and their sizes.
  std::vector<QFileInfo> Files() const {
    const QFileInfoList list = QDir(Logging::LogDir()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    return std::vector<QFileInfo>(list.begin(), list.end());
  }
  void ExpectBounded(int writers) const {
    const std::vector<QFileInfo> files = Files();
    std::vector<std::string> names;
    for (const QFileInfo& file : files) {
      names.push_back(file.fileName().toStdString());
      EXPECT_LE(file.size(), qint64(kLimit) + writers * kOvershoot) << file.fileName().toStdString();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"info.log", "info.log.1", "info.log.2"}));
  }

  QTemporaryDir tmp_;
};

TEST_F(LogRotation, OneWriterKeepsTheFileAndItsBackupsBounded) {
  ASSERT_TRUE(Logging::Init("1"));
  WriteRecords(qint64(kLimit) * 16);
  Logging::Logger()->flush();
  ExpectBounded(1);
  // The newest records are in the file in use.
  VT_LOG(Info) << "the last record";
  Logging::Logger()->flush();
  QFile current(Logging::LogDir() + "info.log");
  ASSERT_TRUE(current.open(QIODevice::ReadOnly));
  EXPECT_TRUE(current.readAll().contains("the last record"));
}

// Writers in processes of their own, as several runtimes on one day.
TEST_F(LogRotation, SeveralWritersOfOneDayKeepItBounded) {
  constexpr int kWriters = 3;
  std::vector<pid_t> children;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool opened = Logging::Init("1");
      WriteRecords(qint64(kLimit) * 8);
      if (auto logger = Logging::Logger()) logger->flush();
      std::_Exit(opened ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectBounded(kWriters);
}

}  // namespace
