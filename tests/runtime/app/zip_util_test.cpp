/*
 * These tests build real archives on disk, extract them with ZipUtil::Unzip and inspect both the
 * returned flag and what is left in the target folder. The fixture gives each test its own
 * temporary folder holding the archive path and the target path. Ordinary extraction comes first,
 * followed by passwords, empty and absent archives, entry names that leave the target, blocked
 * output, damaged data and size limits. For most failures the test also checks what must not exist
 * afterwards, since a false return alone would not show that nothing was written.
 */
#include "app/zip_util.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "zip_maker.h"

namespace {

using com::quandrel::veltor::util::ZipUtil;

using zip_maker::MakeZip;

// Returns a marker when the file can't be opened, so an absent file is never mistaken for an empty
// one.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ZipUtilTest : public ::testing::Test {
 protected:
  QString Zip() const { return tmp_.path() + "/in.zip"; }
  // Only a path: the fixture does not create the folder, so a test can check whether Unzip did.
  QString Target() const { return tmp_.path() + "/out"; }
  QTemporaryDir tmp_;
};

TEST_F(ZipUtilTest, ExtractsFoldersFilesAndEmptyFiles) {
  ASSERT_TRUE(MakeZip(Zip(), {{"top/", ""}, {"a/b/c.txt", "hello"}, {"e.txt", ""}, {"top/f.bin", std::string(5000, '\1')}}));
  ASSERT_TRUE(ZipUtil::Unzip(Zip(), Target(), ""));
  EXPECT_TRUE(QFileInfo(Target() + "/top").isDir());
  EXPECT_TRUE(QFileInfo(Target() + "/a/b").isDir());
  EXPECT_EQ(Read(Target() + "/a/b/c.txt"), "hello");
  EXPECT_TRUE(QFileInfo(Target() + "/e.txt").isFile());
  EXPECT_EQ(QFileInfo(Target() + "/e.txt").size(), 0);
  EXPECT_EQ(Read(Target() + "/top/f.bin"), QByteArray(5000, '\1'));
  // In Qt's permission flags the last two hex digits are group and others, so 0x0077 covers all
  // their rights. Zero means only the owner has access.
  EXPECT_EQ(QFileInfo(Target() + "/a/b/c.txt").permissions() & 0x0077, 0);
  EXPECT_EQ(QFileInfo(Target() + "/a").permissions() & 0x0077, 0);

  // A second run overwrites what the first wrote.
  ASSERT_TRUE(MakeZip(Zip(), {{"a/b/c.txt", "again"}}));
  ASSERT_TRUE(ZipUtil::Unzip(Zip(), Target(), ""));
  EXPECT_EQ(Read(Target() + "/a/b/c.txt"), "again");
}

TEST_F(ZipUtilTest, PasswordProtectedEntries) {
  ASSERT_TRUE(MakeZip(Zip(), {{"s.txt", "secret content"}}, "0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), "wrong"));
  // An empty password is what callers pass for plain archives, and with an encrypted entry it
  // fails just as a wrong one does.
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
  ASSERT_TRUE(ZipUtil::Unzip(Zip(), Target(), "0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(Read(Target() + "/s.txt"), "secret content");
}

TEST_F(ZipUtilTest, EmptyArchiveCreatesNothing) {
  QFile empty(Zip());
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  // The record that ends a zip, 4 signature bytes and 18 zero bytes, is by itself a valid archive
  // of no entries. It is written by hand because libzip leaves no file behind when an archive has
  // no entries.
  empty.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  empty.close();
  EXPECT_TRUE(ZipUtil::Unzip(Zip(), Target(), ""));
  // Success with nothing to extract does not create the target folder.
  EXPECT_FALSE(QFileInfo::exists(Target()));
}

TEST_F(ZipUtilTest, MissingArchiveIsReported) {
  LogCapture capture;
  EXPECT_FALSE(ZipUtil::Unzip(tmp_.path() + "/none.zip", Target(), ""));
  // An assertion, because the next line indexes the first element.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].rfind("error|zip_open error", 0), 0u);
}

// Adds an entry name as parameter to the fixture above, so each name runs as a separate test with
// fresh folders.
class ZipUtilHostile : public ZipUtilTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ZipUtilHostile, EntriesThatWouldLeaveTheTargetAreRefused) {
  ASSERT_TRUE(QDir().mkpath(Target() + "/inside"));
  // A symbolic link may be made before its target exists. The victim folder follows on the next
  // statement, so a write through the link would really succeed if it were tried.
  ASSERT_EQ(symlink(QFile::encodeName(tmp_.path() + "/victim").constData(),
                    QFile::encodeName(Target() + "/link").constData()), 0);
  ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/victim"));
  // The harmless entry comes first, so one bad name must fail an archive that is otherwise fine.
  ASSERT_TRUE(MakeZip(Zip(), {{"ok.txt", "fine"}, {GetParam(), "evil"}}));
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
  // These are the places where the content could land: beside the target, through the link, or at
  // the absolute path.
  EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/victim/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists("/tmp/veltor-zip-test-evil.txt"));
}

// inside/../ok2.txt would end up within the target and is still refused, so a name with a parent
// step is not accepted merely because it resolves to a place inside.
INSTANTIATE_TEST_SUITE_P(Names, ZipUtilHostile,
                         ::testing::Values("../evil.txt", "inside/../../evil.txt", "inside/../ok2.txt",
                                           "/tmp/veltor-zip-test-evil.txt", "link/evil.txt", "..",
                                           "%2e%2e/evil.txt"));

TEST_F(ZipUtilTest, OutputThatCannotBeWrittenFailsTheExtraction) {
  ASSERT_TRUE(QDir().mkpath(Target() + "/blocked"));  // a folder where a file should go
  ASSERT_TRUE(MakeZip(Zip(), {{"blocked", "data"}, {"after.txt", "x"}}));
  LogCapture capture;
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
  // after.txt follows the blocked entry, so its absence shows that extraction stops at the first
  // failure.
  EXPECT_FALSE(QFileInfo::exists(Target() + "/after.txt"));

  // A file where a folder should go.
  QDir(Target()).removeRecursively();
  QDir().mkpath(Target());
  QFile file(Target() + "/dir");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(MakeZip(Zip(), {{"dir/inner.txt", "data"}}));
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
}

// An entry stored without compression whose bytes were damaged after the archive was made:
// only the CRC at the entry's end tells. The extraction fails, and the file that was in its
// place before stays as it was.
TEST_F(ZipUtilTest, EntryWhoseCrcDoesNotMatchFailsAndKeepsTheFileInPlace) {
  const std::string content = "content the archive's CRC was taken over";
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(Zip()).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // The final 0 leaves the buffer with the caller. libzip reads it when the archive is closed, so
  // content has to live until zip_close.
  const zip_int64_t index =
      zip_file_add(archive, "e.txt", zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  ASSERT_GE(index, 0);
  // Stored entries keep their bytes as they are, which lets the search below find the text in the
  // archive.
  ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  QFile file(Zip());
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  const int at = bytes.indexOf(QByteArray::fromStdString(content));
  ASSERT_GE(at, 0);
  // Changes one letter from c to C. The length stays the same, so every size and offset in the
  // archive still holds and only the checksum disagrees.
  bytes[at] = 'C';
  file.seek(0);
  file.write(bytes);
  file.close();

  ASSERT_TRUE(QDir().mkpath(Target()));
  QFile old(Target() + "/e.txt");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("extracted earlier");
  old.close();
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
  EXPECT_EQ(Read(Target() + "/e.txt"), "extracted earlier");
  // Hidden files are listed too, so a leftover temporary file whose name starts with a dot would
  // also be noticed.
  EXPECT_EQ(QDir(Target()).entryList(QDir::Files | QDir::Hidden), QStringList{"e.txt"}) << "no partial file is left";
}

TEST_F(ZipUtilTest, LimitsRefuseBeforeAnythingIsWritten) {
  ZipUtil::Limits limits;
  // Three entries exceed the limit of 2, though their 3 bytes are far below 100.
  limits.max_entries = 2;
  limits.max_total_bytes = 100;
  ASSERT_TRUE(MakeZip(Zip(), {{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "3"}}));
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), "", limits));
  EXPECT_FALSE(QFileInfo::exists(Target()));
  // Each file fits on its own, but 60 + 60 = 120 exceeds 100, so the limit applies to the sum.
  ASSERT_TRUE(MakeZip(Zip(), {{"a.txt", std::string(60, 'a')}, {"b.txt", std::string(60, 'b')}}));
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), "", limits));
  EXPECT_FALSE(QFileInfo::exists(Target()));
  // Two entries and 50 + 50 = 100 bytes meet both limits exactly, and that is still allowed.
  ASSERT_TRUE(MakeZip(Zip(), {{"a.txt", std::string(50, 'a')}, {"b.txt", std::string(50, 'b')}}));
  EXPECT_TRUE(ZipUtil::Unzip(Zip(), Target(), "", limits));
}

// A bomb's forged header: the entry holds far more than its header announces.
TEST_F(ZipUtilTest, AnEntryLongerThanItsHeaderSaysFails) {
  ASSERT_TRUE(MakeZip(Zip(), {{"big.txt", std::string(100000, 'x')}}));
  // The headers now announce 10 bytes for an entry that expands to 100000, so a limit judged by
  // announced sizes alone would let it through.
  ASSERT_TRUE(zip_maker::ForgeSizes(Zip(), 10));
  LogCapture capture;
  EXPECT_FALSE(ZipUtil::Unzip(Zip(), Target(), ""));
  // Nothing may remain under the entry's final name, not even the first 10 bytes.
  EXPECT_FALSE(QFileInfo::exists(Target() + "/big.txt"));
}

}  // namespace
