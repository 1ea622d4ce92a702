// The file API while a link is swapped in for a checked path: readers never return the
// outside file's bytes, and writers, removals and renames never touch the folder the link
// leads to, however the swap and the call interleave. The swap runs as fast as a thread of
// its own can make it, for a fixed number of calls.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <functional>

#include "apis/file_module.h"
#include "device_test_bed.h"
#include "link_race.h"

namespace device_test {
namespace {

// Used for each of the five readers and eight writers, 19500 calls in all, so a higher value
// lengthens the run thirteenfold.
constexpr int kRounds = 1500;

using veltor::service::FileModule;
using veltor::util::ApiResult;

// Every entry below a folder with its content.
QMap<QString, QByteArray> RaceTree(const QString& folder) {
  QMap<QString, QByteArray> tree;
  // Links are listed but not followed, since FollowSymlinks is not set, and hidden entries are
  // included so that a stray dot file would show up.
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    // A folder cannot be opened for reading as a file, so it gets a marker as its content. The map
    // is sorted by path, so two trees compare equal whatever order the entries were found in.
    tree.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<dir>"));
  }
  return tree;
}

class FileRace : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no race runs without its
    // outside folder.
    ASSERT_TRUE(outside_.isValid());
    root_.Write(root_.Local("usr/race.txt"), "inside");
    root_.Write(outside_.path() + "/secret", "outside");
  }

  // A refused call gives no bytes, which match neither "inside" nor "outside". The race may thus
  // make calls fail without this counting as a leak.
  static QByteArray Data(const ApiResult& result) {
    return result.status == ApiResult::kSuccess ? QByteArray::fromStdString(result.data.value("data", ""))
                                                : QByteArray();
  }

  AppletRoot root_;
  QTemporaryDir outside_;
};

TEST_F(FileRace, ReadersNeverReturnTheFileALinkLeadsTo) {
  const std::string path = "velfile://usr/race.txt";
  // Brings each API to one form: whatever the call answers is turned back into the plain bytes of
  // the file it read, so the same tally fits them all.
  struct Reader {
    const char* name;
    std::function<QByteArray()> read;
  };
  const Reader readers[] = {
      {"readFile",
       [&] {
         return Data(Files().ReadFile("readFile", Json{{"filePath", path}, {"encoding", "utf8"}}));
       }},
      {"fileToBase64",
       [&] {
         return QByteArray::fromBase64(Data(FileModule::FileToBase64(Json{{"url", path}})));
       }},
      {"open and read",
       [&] {
         const ApiResult opened = Files().Open("open", Json{{"filePath", "velfile://usr/race.txt"}, {"flag", "r"}});
         if (opened.status != ApiResult::kSuccess) return QByteArray();
         const Json fd = opened.data["fd"];
         const ApiResult read =
             Files().Read("read", Json{{"fd", fd}, {"arrayBufferLength", 16}, {"length", 16}, {"position", 0}});
         // Closed before the status of the read is looked at, so a failed read does not leave a
         // descriptor open in each of the many rounds.
         Files().Close("close", Json{{"fd", fd}});
         if (read.status != ApiResult::kSuccess) return QByteArray();
         // "inside" has 6 bytes and the buffer 16, so the decoded data is cut to bytesRead before
         // it is compared.
         return QByteArray::fromBase64(QByteArray::fromStdString(read.data["base64"].get<std::string>()))
             .left(read.data["bytesRead"].get<int>());
       }},
      {"copyFile",
       [&] {
         // Without this a refused copy would leave the file of an earlier round, and its bytes
         // would be counted again.
         QFile::remove(root_.Local("usr/copy.txt"));
         Files().CopyFile("copyFile", Json{{"srcPath", path}, {"destPath", "velfile://usr/copy.txt"}});
         return root_.Read(root_.Local("usr/copy.txt"));
       }},
      {"getFileInfo",
       [&] {
         const QString digest = QString::fromStdString(
             Files().GetFileInfo("getFileInfo", Json{{"filePath", path}}).data.value("digest", ""));
         // This call gives a digest and no content, so the digest is matched against the two known
         // contents.
         return digest == Md5Hex("inside")    ? QByteArray("inside")
                : digest == Md5Hex("outside") ? QByteArray("outside")
                                              : QByteArray();
       }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    link_race::LinkRace race(root_.Local("usr/race.txt"), outside_.path() + "/secret");
    ASSERT_TRUE(race.ok());
    const auto tally = race.Run(kRounds, "inside", "outside", reader.read);
    // The swapping has to end before the last read below, which expects a steady path.
    race.Stop();
    EXPECT_EQ(tally.outside, 0);
    // A reader that refused every call would also leak nothing; at least one good read shows that
    // the API still works during the race.
    EXPECT_GT(tally.inside, 0);
    // Without the race the reader takes the applet's file, and a link placed for good is refused.
    EXPECT_EQ(reader.read(), "inside");
  }
}

TEST_F(FileRace, WritersNeverReachTheFolderALinkLeadsTo) {
  // The same names exist on both sides, so an append, truncate, unlink or rmdir that went through
  // the link would find something to damage outside.
  for (const char* name : {"a.txt", "t.txt", "victim", "sub/keep"}) {
    root_.Write(root_.Local(QStringLiteral("usr/dir/") + name), "inside");
    root_.Write(outside_.path() + "/" + name, "outside");
  }
  const QMap<QString, QByteArray> before = RaceTree(outside_.path());
  struct Writer {
    const char* name;
    std::function<void()> write;
  };
  // Order matters: rename takes usr/race.txt away, so it has to come after copyFile, which uses
  // that file as its source.
  const Writer writers[] = {
      {"writeFile",
       [] {
         Files().WriteFile("writeFile",
                           Json{{"filePath", "velfile://usr/dir/new.txt"}, {"data", "evil"}, {"encoding", "utf8"}});
       }},
      {"appendFile",
       [] {
         Files().AppendFile("appendFile",
                            Json{{"filePath", "velfile://usr/dir/a.txt"}, {"data", "+"}, {"encoding", "utf8"}});
       }},
      {"truncate",
       [] {
         Files().Truncate("truncate", Json{{"filePath", "velfile://usr/dir/t.txt"}, {"length", 1}});
       }},
      {"open for writing",
       [] {
         const ApiResult opened = Files().Open("open", Json{{"filePath", "velfile://usr/dir/o.txt"}, {"flag", "w"}});
         if (opened.status != ApiResult::kSuccess) return;
         Files().Write("write", Json{{"fd", opened.data["fd"]}, {"data", "evil"}});
         Files().Close("close", Json{{"fd", opened.data["fd"]}});
       }},
      {"copyFile",
       [] {
         Files().CopyFile("copyFile",
                          Json{{"srcPath", "velfile://usr/race.txt"}, {"destPath", "velfile://usr/dir/c.txt"}});
       }},
      {"rename",
       [] {
         Files().Rename("rename",
                        Json{{"oldPath", "velfile://usr/race.txt"}, {"fatNewPath", "velfile://usr/dir/r.txt"}});
       }},
      {"unlink",
       [] {
         // One success is enough here, as with rename and rmdir; in later rounds the entry is
         // already gone and the call just fails.
         Files().Unlink("unlink", Json{{"filePath", "velfile://usr/dir/victim"}});
       }},
      {"rmdir",
       [] {
         Files().Rmdir("rmdir", Json{{"dirPath", "velfile://usr/dir/sub"}, {"recursive", true}});
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    // The path being swapped is the folder above the targets, not the file itself as in the
    // readers' test.
    link_race::LinkRace race(root_.Local("usr/dir"), outside_.path());
    ASSERT_TRUE(race.ok());
    // Writers have no bytes to return, so the tally is ignored and the outside tree is judged
    // instead.
    race.Run(kRounds, "", "", [&] {
      writer.write();
      return QByteArray();
    });
    race.Stop();
    // Names and contents are both compared, so a new, changed or missing file outside would each
    // be noticed.
    EXPECT_EQ(RaceTree(outside_.path()), before);
  }
  // The writes reached the applet's own folder.
  EXPECT_EQ(root_.Read(root_.Local("usr/dir/new.txt")), "evil");
  // How many appends got through varies from run to run, so one "+" is all that is asked for.
  EXPECT_TRUE(root_.Read(root_.Local("usr/dir/a.txt")).startsWith("inside+"));
  // Truncating to 1 again changes nothing, so "inside" ends as "i" after any number of successes.
  EXPECT_EQ(root_.Read(root_.Local("usr/dir/t.txt")), "i");
  EXPECT_EQ(root_.Read(root_.Local("usr/dir/r.txt")), "inside");
  EXPECT_FALSE(QFileInfo::exists(root_.Local("usr/dir/victim")));
  EXPECT_FALSE(QFileInfo::exists(root_.Local("usr/dir/sub")));
}

}  // namespace
}  // namespace device_test
