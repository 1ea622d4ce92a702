// Staged files: what a writer that died left behind goes at the next start; the files of
// writers at work (in this process or another) and everything else stay.
#include "app/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

using com::quandrel::veltor::util::StagedFile;

// Makes the missing folders above the file first. A failed ASSERT ends this helper, not the test
// that called it.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

struct LeftoverCase {
  const char* name;
  const char* relative;  // the file's path below the root
  QByteArray content;
  // True when the cleanup must delete the file and count it; false when it must stay and the count
  // is 0.
  bool removed;
};

class StagedFileLeftovers : public ::testing::TestWithParam<LeftoverCase> {};

// The file is planted without a StagedFile, so no live writer stands behind it, as after a crash.
// The count and the file's existence are checked separately: a wrong count with the right deletion
// fails too.
TEST_P(StagedFileLeftovers, OnlyAbandonedStagedFilesGo) {
  const LeftoverCase& c = GetParam();
  QTemporaryDir root;
  const QString path = root.path() + QLatin1Char('/') + QLatin1String(c.relative);
  Write(path, c.content);
  EXPECT_EQ(StagedFile::RemoveLeftovers(root.path()), c.removed ? 1 : 0);
  EXPECT_EQ(QFileInfo::exists(path), !c.removed);
}

// A leftover's name ends in ".downloading." and a random part of six characters: "aB3xY9" matches,
// "abc" is too short. A matching name is not enough, since files below userdata and the engine
// cache stay. The row names become test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StagedFileLeftovers,
    ::testing::Values(
        LeftoverCase{"PackageDownload", "dom/code/app_1/__APP__.vkpkgz.downloading.aB3xY9", "half", true},
        LeftoverCase{"UnpackedEntryDeepDown", "dom/code/app_1/__APP__/pages/a.js.downloading.Qq0000", "x", true},
        // Its writer died as soon as it had made it.
        LeftoverCase{"Empty", "fw/framework/framework2.vkpkgz.downloading.zzzzzz", "", true},
        LeftoverCase{"InAnAppletsOwnFiles", "dom/userdata/u/id/usr/a.txt.downloading.aB3xY9", "mine", false},
        LeftoverCase{"InTheEngineCache", "cache/libcef_cache/Cache/b.downloading.aB3xY9", "c", false},
        LeftoverCase{"SuffixWithoutRandomPart", "dom/code/a.vkpkgz.downloading", "x", false},
        LeftoverCase{"RandomPartTooShort", "dom/code/a.vkpkgz.downloading.abc", "x", false},
        LeftoverCase{"TheTargetItself", "dom/code/app_1/__APP__.vkpkgz", "whole", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StagedFileLeftoversAtWork, FilesOfLiveWritersStay) {
  QTemporaryDir root;
  const QString target = root.path() + QStringLiteral("/code/pkg.vkpkgz");
  QDir().mkpath(root.path() + QStringLiteral("/code"));
  // A writer of this process...
  StagedFile here(target);
  ASSERT_TRUE(here.Write("being written"));
  // ... and one of another process that is still at it.
  int ready[2];
  // Nothing is written to this pipe: the child blocks in its read and so keeps its staged file
  // open to the end.
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Same target as the parent's writer; the two must get different staged names, which the count
    // of two files below confirms.
    StagedFile there(target);
    const bool written = there.Write("also being written");
    char byte = written ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  // Waits until the child has written; without this the cleanup could run before the second file
  // exists.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_EQ(StagedFile::RemoveLeftovers(root.path()), 0);
  EXPECT_TRUE(QFileInfo::exists(here.Path()));
  EXPECT_EQ(QDir(root.path() + QStringLiteral("/code")).entryList(QDir::Files).size(), 2);

  // The other writer dies without finishing: its file is a leftover now; ours is not.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // waitpid has returned, so the child is gone for certain. SIGKILL ran no destructor, which is
  // why its file is still there to be removed.
  EXPECT_EQ(StagedFile::RemoveLeftovers(root.path()), 1);
  EXPECT_TRUE(QFileInfo::exists(here.Path()));
  // Our writer must still be usable after both cleanups: committing leaves the target as the
  // folder's sole file, with no staged name beside it.
  EXPECT_TRUE(here.Commit());
  EXPECT_EQ(QDir(root.path() + QStringLiteral("/code")).entryList(QDir::Files), QStringList{QStringLiteral("pkg.vkpkgz")});
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(release[0]);
  ::close(release[1]);
}

// Both the link and the file it leads to have names that match a leftover. The second link leads
// to the folder holding that file, so a walk that entered linked folders would meet it there.
TEST(StagedFileLeftoversAtWork, LinksAreNeitherFollowedNorRemoved) {
  QTemporaryDir root;
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.path() + QStringLiteral("/x.downloading.aB3xY9");
  Write(outside, "not ours");
  QDir().mkpath(root.path() + QStringLiteral("/code"));
  const QString link = root.path() + QStringLiteral("/code/l.downloading.aB3xY9");
  ASSERT_TRUE(QFile::link(outside, link));
  ASSERT_TRUE(QFile::link(elsewhere.path(), root.path() + QStringLiteral("/code/folder")));
  // Zero covers both ways to fail: deleting the link itself, or deleting the file reached through
  // a link.
  EXPECT_EQ(StagedFile::RemoveLeftovers(root.path()), 0);
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

}  // namespace
