/*
 * Checks two lexical and link-aware guards for paths. Confine takes a root and a path and gives
 * back the cleaned absolute path, or an empty string when the path leads out; IsSafeComponent
 * judges a single name. The fixture builds a root with links leading out and staying inside, plus
 * neighbours outside it, so that escapes have real targets.
 */
#include "app/safe_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using com::quandrel::veltor::util::SafePath;

class SafePathConfine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path() + "/root";
    ASSERT_TRUE(QDir().mkpath(root_ + "/usr/sub"));
    ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/outside"));
    // Shares the root's name as a prefix, so a comparison of bare text without the separator would
    // take it for a path inside the root.
    ASSERT_TRUE(QDir().mkpath(tmp_.path() + "/root-sibling"));
    // A link inside the root that leads out of it, and one that stays inside.
    ASSERT_EQ(symlink(QFile::encodeName(tmp_.path() + "/outside").constData(),
                      QFile::encodeName(root_ + "/usr/escape").constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(root_ + "/usr/sub").constData(),
                      QFile::encodeName(root_ + "/usr/inner").constData()), 0);
  }

  QTemporaryDir tmp_;
  QString root_;
};

struct ConfineCase {
  const char* path;   // relative to the root unless it starts with "@" (then relative to the temp folder)
  const char* expected;  // relative to the root; nullptr: refused
};

// Percent escapes are decoded once for the check: "usr/%2e%2e/%2e%2e/outside" counts as
// "usr/../../outside" and is refused. The accepted path keeps its spelling, so "%252e%252e" comes
// back undecoded, and a stray "%" as in "50%off" is no error.
TEST_F(SafePathConfine, AcceptsPathsInsideAndRefusesEscapes) {
  const ConfineCase cases[] = {
      {"usr/a.txt", "usr/a.txt"},
      {"usr/./sub/../b.txt", "usr/b.txt"},
      {"usr//x", "usr/x"},
      {"", nullptr},
      {".", ""},
      {"usr/../..", nullptr},
      {"../root-sibling/x", nullptr},
      {"usr/../../outside", nullptr},
      {"usr/%2e%2e/%2e%2e/outside", nullptr},
      {"usr/%2E%2E%2F%2E%2E%2Foutside", nullptr},
      {"usr/%252e%252e/x", "usr/%252e%252e/x"},
      {"usr/50%off.txt", "usr/50%off.txt"},
      {"usr/escape/file", nullptr},
      {"usr/escape", nullptr},
      {"usr/inner/file", "usr/inner/file"},
      {"usr/new/deeper/file", "usr/new/deeper/file"},
      {"@root-sibling/x", nullptr},
      {"@root/usr/abs", "usr/abs"},
      {"@outside", nullptr},
  };
  for (const ConfineCase& c : cases) {
    QString path = QString::fromUtf8(c.path);
    if (path.startsWith('@')) path = tmp_.path() + "/" + path.mid(1);
    const QString got = SafePath::Confine(root_, path);
    if (c.expected == nullptr) {
      EXPECT_TRUE(got.isEmpty()) << c.path << " -> " << got.toStdString();
    } else {
      // An expected "" stands for the root itself; cleanPath drops the slash that joining leaves
      // at the end.
      const QString want = QDir::cleanPath(root_ + "/" + QString::fromUtf8(c.expected));
      EXPECT_EQ(got, want) << c.path;
    }
  }
}

TEST_F(SafePathConfine, RefusesNulCharactersRawOrEncoded) {
  // Cleaned as ordinary text this path would be "x" inside the root, so it is the NUL that gets it
  // refused, not an escape.
  EXPECT_TRUE(SafePath::Confine(root_, QString("usr/a") + QChar(u'\0') + "/../../x").isEmpty());
  EXPECT_TRUE(SafePath::Confine(root_, "usr/a%00.txt").isEmpty());
}

TEST_F(SafePathConfine, RootGivenWithTrailingSlashOrThroughALink) {
  EXPECT_EQ(SafePath::Confine(root_ + "/", "usr/a"), root_ + "/usr/a");
  // The result keeps the root as the caller spelled it, link and all, while a link below it that
  // leads out is still found.
  const QString linked_root = tmp_.path() + "/link-to-root";
  ASSERT_EQ(symlink(QFile::encodeName(root_).constData(), QFile::encodeName(linked_root).constData()), 0);
  EXPECT_EQ(SafePath::Confine(linked_root, "usr/a"), linked_root + "/usr/a");
  EXPECT_TRUE(SafePath::Confine(linked_root, "usr/escape/x").isEmpty());
}

TEST(SafePathComponent, OnlyOneSafeComponentPasses) {
  // Only the whole names "." and ".." are special, so "..a" passes, as do blanks and non-ASCII
  // letters.
  for (const char* good : {"vtapp1", "1.0.5", "__APP__", "f39dac6cbaba535e2c207cd0cd8f1549", "a b", "..a", "中文"}) {
    EXPECT_TRUE(SafePath::IsSafeComponent(QString::fromUtf8(good))) << good;
  }
  for (const char* bad : {"", ".", "..", "a/b", "/a", "a/", "..\\x", "a\\b", "tab\there", "line\nbreak", "del\x7f"}) {
    EXPECT_FALSE(SafePath::IsSafeComponent(QString::fromUtf8(bad))) << bad;
  }
  // Built by hand because fromUtf8 on a C string would stop at the NUL.
  EXPECT_FALSE(SafePath::IsSafeComponent(QString("a") + QChar(u'\0')));
  // The limit counts the bytes a file system sees, not the characters.
  EXPECT_TRUE(SafePath::IsSafeComponent(QString(255, QLatin1Char('a'))));
  EXPECT_FALSE(SafePath::IsSafeComponent(QString(256, QLatin1Char('a'))));
  EXPECT_FALSE(SafePath::IsSafeComponent(QString(100, QChar(0x4E2D))));  // 300 bytes in UTF-8
}

}  // namespace
