// Opening confined paths without following links: what opens and what is refused, the
// at-operations built on the same walk, and the check-then-open race a name-based open loses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/safe_path.h"
#include "link_race.h"

namespace {

using com::quandrel::veltor::util::SafePath;

class SafePathOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path() + "/root";
    outside_ = tmp_.path() + "/outside";
    for (const QString& folder : {root_ + "/usr/sub", outside_}) ASSERT_TRUE(QDir().mkpath(folder));
    Write(root_ + "/usr/a.txt", "inside");
    Write(root_ + "/usr/sub/b.txt", "deeper");
    Write(outside_ + "/secret", "outside");
    Link(outside_ + "/secret", root_ + "/usr/to_secret");
    Link(outside_, root_ + "/usr/to_outside");
    Link(root_ + "/usr/sub", root_ + "/usr/inner");  // a link that stays inside
    ASSERT_EQ(::mkfifo(QFile::encodeName(root_ + "/usr/pipe").constData(), 0600), 0);
  }

  static void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  }
  // The bytes read through the confined open; "<refused>" when it failed.
  QByteArray Read(const QString& relative) const {
    QFile file;
    if (!SafePath::OpenFile(file, root_, root_ + "/" + relative, QIODevice::ReadOnly)) return "<refused>";
    return file.readAll();
  }

  QTemporaryDir tmp_;
  QString root_;
  QString outside_;
};

TEST_F(SafePathOpen, OpensRegularFilesBelowTheRootAndNothingThroughALink) {
  const struct {
    const char* relative;
    const char* expected;
  } cases[] = {
      {"usr/a.txt", "inside"},
      {"usr/sub/b.txt", "deeper"},
      {"usr/./sub/../a.txt", "inside"},
      {"usr/to_secret", "<refused>"},          // the last component is a link
      {"usr/to_outside/secret", "<refused>"},  // a folder on the way is a link
      {"usr/inner/b.txt", "<refused>"},        // even a link that stays inside
      {"usr/pipe", "<refused>"},               // refused without waiting for a writer
      {"usr/sub", "<refused>"},                // a folder
      {"usr/missing", "<refused>"},
      {"usr/../../outside/secret", "<refused>"},
      {"", "<refused>"},  // the root itself
  };
  for (const auto& c : cases) EXPECT_EQ(Read(QString::fromUtf8(c.relative)), QByteArray(c.expected)) << c.relative;
  // A path outside the root is refused; a relative one counts from the root, as for Confine.
  QFile outside;
  EXPECT_FALSE(SafePath::OpenFile(outside, root_, outside_ + "/secret", QIODevice::ReadOnly));
  QFile relative;
  ASSERT_TRUE(SafePath::OpenFile(relative, root_, QStringLiteral("usr/a.txt"), QIODevice::ReadOnly));
  EXPECT_EQ(relative.readAll(), "inside");
}

TEST_F(SafePathOpen, WritingModesCreatePrivateFilesAndNeverWriteThroughALink) {
  QFile created;
  ASSERT_TRUE(SafePath::OpenFile(created, root_, root_ + "/usr/new.txt", QIODevice::WriteOnly));
  created.write("new");
  created.close();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(root_ + "/usr/new.txt").constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  QFile appended;
  ASSERT_TRUE(SafePath::OpenFile(appended, root_, root_ + "/usr/new.txt", QIODevice::WriteOnly | QIODevice::Append));
  appended.write("+more");
  appended.close();
  EXPECT_EQ(Read("usr/new.txt"), "new+more");
  QFile truncated;
  ASSERT_TRUE(SafePath::OpenFile(truncated, root_, root_ + "/usr/new.txt", QIODevice::WriteOnly));
  truncated.close();
  EXPECT_EQ(Read("usr/new.txt"), "");

  QFile exclusive;
  EXPECT_FALSE(SafePath::OpenFile(exclusive, root_, root_ + "/usr/a.txt", QIODevice::WriteOnly | QIODevice::NewOnly));
  EXPECT_FALSE(
      SafePath::OpenFile(exclusive, root_, root_ + "/usr/gone", QIODevice::ReadWrite | QIODevice::ExistingOnly));
  EXPECT_FALSE(QFile::exists(root_ + "/usr/gone"));

  // Neither writing nor creating goes through a link, and a dangling one stays dangling.
  Link(outside_ + "/planted", root_ + "/usr/dangling");
  for (const char* relative : {"usr/to_secret", "usr/to_outside/new", "usr/dangling"}) {
    QFile file;
    EXPECT_FALSE(SafePath::OpenFile(file, root_, root_ + "/" + relative, QIODevice::WriteOnly)) << relative;
  }
  QFile secret(outside_ + "/secret");
  ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
  EXPECT_EQ(secret.readAll(), "outside");
  EXPECT_EQ(QDir(outside_).entryList(QDir::Files), QStringList{"secret"});
}

TEST_F(SafePathOpen, RemoveTreeRemovesLinksAsLinksAndNeverWhatTheyLeadTo) {
  Link(outside_, root_ + "/usr/sub/escape");
  ASSERT_TRUE(QDir().mkpath(root_ + "/usr/sub/deep/deeper"));
  Write(root_ + "/usr/sub/deep/deeper/.hidden", "h");
  EXPECT_TRUE(SafePath::RemoveTree(root_, root_ + "/usr/sub"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/usr/sub"));
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/secret"));
  // Through a link on the way, or the root itself: nothing is removed.
  EXPECT_FALSE(SafePath::RemoveTree(root_, root_ + "/usr/to_outside"));
  EXPECT_TRUE(QFileInfo::exists(outside_ + "/secret"));
  EXPECT_FALSE(SafePath::RemoveTree(root_, root_));
  EXPECT_TRUE(QFileInfo::exists(root_ + "/usr/a.txt"));

  QByteArray name;
  const int parent = SafePath::OpenParent(root_, root_ + "/usr/to_outside/secret", &name);
  EXPECT_EQ(parent, -1);
}

// A file checked first and then opened by name is read through a link swapped in between;
// the confined open never is. The swap runs as fast as it can for a fixed number of reads.
TEST_F(SafePathOpen, ALinkSwappedInDuringTheReadsIsNeverFollowed) {
  constexpr int kRounds = 4000;
  struct Target {
    const char* name;
    QString swapped;  // the entry that is swapped with a link
    QString read;     // the path read
    QString outside;  // where the link leads
  };
  ASSERT_TRUE(QDir().mkpath(root_ + "/usr/folder"));
  Write(root_ + "/usr/folder/secret", "inside");
  const Target targets[] = {
      {"file", root_ + "/usr/a.txt", root_ + "/usr/a.txt", outside_ + "/secret"},
      {"folder on the way", root_ + "/usr/folder", root_ + "/usr/folder/secret", outside_},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    link_race::LinkRace race(target.swapped, target.outside);
    ASSERT_TRUE(race.ok());
    const auto by_name = race.Run(kRounds, "inside", "outside", [&] {
      QFile file(target.read);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    const auto confined = race.Run(kRounds, "inside", "outside", [&] {
      QFile file;
      return SafePath::OpenFile(file, root_, target.read, QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    race.Stop();
    // The race is live: a read by name followed the link.
    EXPECT_GT(by_name.outside, 0);
    EXPECT_EQ(confined.outside, 0);
    EXPECT_GT(confined.inside, 0);
    EXPECT_GT(race.swaps(), 0);
  }
}

}  // namespace
