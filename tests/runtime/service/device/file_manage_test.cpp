// Folders and files: stat, copyFile, mkdir, rmdir, readdir, rename, unlink, truncate, saveFile,
// and the cleaning hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QRegularExpression>
#include <set>

#include "device_test_bed.h"
#include "service/file_service.h"

namespace device_test {
namespace {

using veltor::service::FileService;
using veltor::util::ApiResult;

// Googletest builds a new fixture object for each test, so root_ is constructed before every test
// body and no test can rely on files left by another. Within a test the steps often build on each
// other, so their order matters.
class FileManage : public ::testing::Test {
 protected:
  AppletRoot root_;
};

// Keeps the order of the list, so an index found in the result also fits the JSON array it came
// from. Each element must hold a string under "path"; a null list gives an empty result.
QStringList Paths(const Json& list) {
  QStringList paths;
  for (const Json& element : list) paths << QString::fromStdString(element["path"].get<std::string>());
  return paths;
}

TEST_F(FileManage, RecursiveStatIsBreadthFirstAndKeepsToTheFolder) {
  root_.Write(root_.Local("usr/d/a.txt"), "a");
  root_.Write(root_.Local("usr/d/sub/b.txt"), "bb");
  root_.Write(root_.Local("usr/d/.hidden"), "h");
  QTemporaryDir outside;
  root_.Write(outside.path() + "/secret.txt", "s");
  // The link must really exist. If symlink failed quietly, the listing would lack "/out" anyway
  // and the check would prove nothing.
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root_.Local("usr/d/out")).constData()), 0);
  // This link leads back to an ancestor of its own folder, so a walk that entered it would meet
  // usr/d again below /sub/loop.
  ASSERT_EQ(symlink(QFile::encodeName(root_.Local("usr/d")).constData(), QFile::encodeName(root_.Local("usr/d/sub/loop")).constData()), 0);

  const ApiResult result = Files().Stat("stat", Json{{"path", "velfile://usr/d"}, {"recursive", true}});
  ASSERT_EQ(result.status, ApiResult::kSuccess);
  const Json& list = result.data["stats"];
  const QStringList paths = Paths(list);
  // A short list has to stop the test here, because the iterator ranges below would run past its
  // end. The full answer has five entries: "/", two from the folder and two from sub.
  ASSERT_GE(paths.size(), 4);
  EXPECT_EQ(paths[0], "/");
  // The folder's own entries before the entries of its sub-folder; the link that leaves the
  // folder is not listed, the one inside it is listed but never entered.
  EXPECT_EQ(QSet<QString>(paths.begin() + 1, paths.begin() + 3), (QSet<QString>{"/a.txt", "/sub"}));
  // The sets leave the order within one level open, while the split at index 3 fixes the order
  // between the levels. Being exact, they also show that .hidden is left out.
  EXPECT_EQ(QSet<QString>(paths.begin() + 3, paths.end()), (QSet<QString>{"/sub/b.txt", "/sub/loop"}));
  // The mask keeps the file type bits of the POSIX mode and drops the permissions, so the check
  // for a directory does not depend on the umask.
  EXPECT_EQ(list[0]["stats"]["mode"].get<uint32_t>() & 0170000, 0040000u);
  // The index found in paths is used on list, which works because Paths keeps the order. The size
  // 2 is the length of "bb".
  EXPECT_EQ(list[paths.indexOf("/sub/b.txt")]["stats"]["size"], 2);

  // The Sync kind answers under "data" instead of "stats". With a slash at the end of the path the
  // entries come without their leading slash, and the string "true" counts as recursive.
  const QStringList trailing = Paths(Files().Stat("statSync", Json{{"path", "velfile://usr/d/"}, {"recursive", "true"}}).data["data"]);
  EXPECT_TRUE(trailing.contains("a.txt") && trailing.contains("sub/b.txt")) << trailing.join(",").toStdString();
  // Not recursive, or not a folder: one stats object.
  EXPECT_TRUE(Files().Stat("stat", Json{{"path", "velfile://usr/d"}, {"recursive", "True"}}).data["stats"].is_object());
  // The capital "True" above does not count as true, or the folder would have given a list. Here
  // the path is a file, so one object comes back although recursive is set.
  EXPECT_TRUE(Files().Stat("stat", Json{{"path", "velfile://usr/d/a.txt"}, {"recursive", 2}}).data["stats"].is_object());
  // Error texts carry the velfile path as the caller gave it, not the local path behind it.
  EXPECT_EQ(ErrMsg(Files().Stat("stat", Json{{"path", "velfile://usr/none"}})), "no such file or directory, stat velfile://usr/none");
  EXPECT_EQ(ErrMsg(Files().Stat("stat", Json{{"path", "velfile://tmp/"}})), "permission denied, stat velfile://tmp/");
}

// The steps share usr/dest.txt: the first copy puts "source" there, and the copy onto itself
// further down expects to find it.
TEST_F(FileManage, CopyFileRules) {
  root_.Write(root_.Local("tmp/src.txt"), "source");
  root_.Write(root_.Local("usr/dest.txt"), "old");
  EXPECT_EQ(Files().CopyFile("copyFile", Json{{"srcPath", "velfile://tmp/src.txt"}, {"destPath", "velfile://usr/dest.txt"}}).status,
            ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/dest.txt")), "source");
  // tmp serves as a source but is refused as a target, and the message names the target alone.
  EXPECT_EQ(ErrMsg(Files().CopyFile("copyFile", Json{{"srcPath", "velfile://tmp/src.txt"}, {"destPath", "velfile://tmp/x.txt"}})),
            "permission denied, copyFile velfile://tmp/x.txt");
  // A missing source names both paths, and the Sync kind puts "copyFileSync:fail " in front of the
  // text.
  EXPECT_EQ(ErrMsg(Files().CopyFile("copyFileSync", Json{{"srcPath", "velfile://tmp/no.txt"}, {"destPath", "velfile://usr/x"}})),
            "copyFileSync:fail no such file or directory, copyFileSync velfile://tmp/no.txt -> velfile://usr/x");
  // The parent folder usr/no is not created for the copy; compare rename below, which does create
  // it.
  EXPECT_EQ(ErrMsg(Files().CopyFile("copyFile", Json{{"srcPath", "velfile://tmp/src.txt"}, {"destPath", "velfile://usr/no/x"}})),
            "no such file or directory, copyFile velfile://usr/no/x");
  // The same file under another spelling stays intact.
  EXPECT_EQ(Files().CopyFile("copyFile", Json{{"srcPath", "velfile://usr/dest.txt"}, {"destPath", "velfile://usr/./dest.txt"}}).status,
            ApiResult::kSuccess);
  // Both spellings lead to one file, so a copy that emptied the target before reading the source
  // would leave nothing here.
  EXPECT_EQ(root_.Read(root_.Local("usr/dest.txt")), "source");
  QDir().mkpath(root_.Local("usr/folder"));
  // A folder as the target is refused; the file is not placed inside it under its own name.
  EXPECT_EQ(ErrMsg(Files().CopyFile("copyFile", Json{{"srcPath", "velfile://tmp/src.txt"}, {"destPath", "velfile://usr/folder"}})),
            "permission denied, copyFile velfile://tmp/src.txt -> velfile://usr/folder");
}

// All steps work on one tree: usr/a/b is made, f.txt is added beside b, and the removals at the
// end depend on both being there.
TEST_F(FileManage, MkdirRmdirReaddir) {
  // The message names usr/a, the parent that is missing, and not the usr/a/b that was asked for.
  EXPECT_EQ(ErrMsg(Files().Mkdir("mkdir", Json{{"dirPath", "velfile://usr/a/b"}})), "no such file or directory, mkdir velfile://usr/a");
  // The number 1 counts as true for recursive, and both missing levels are made in one call.
  EXPECT_EQ(Files().Mkdir("mkdir", Json{{"dirPath", "velfile://usr/a/b"}, {"recursive", 1}}).status, ApiResult::kSuccess);
  EXPECT_TRUE(QFileInfo(root_.Local("usr/a/b")).isDir());
  EXPECT_EQ(ErrMsg(Files().Mkdir("mkdir", Json{{"dirPath", "velfile://usr/a"}})), "file already exists, mkdir velfile://usr/a");
  root_.Write(root_.Local("usr/a/f.txt"), "f");
  const Json names = Files().Readdir("readdir", Json{{"dirPath", "velfile://usr/a"}}).data["files"];
  // Compared as a set because the order of the names is left open.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"b", "f.txt"}));
  EXPECT_TRUE(Files().Readdir("readdirSync", Json{{"dirPath", "velfile://usr/a/b"}}).data["data"].empty());
  EXPECT_EQ(ErrMsg(Files().Readdir("readdir", Json{{"dirPath", "velfile://usr/a/f.txt"}})),
            "no such file or directory, readdir velfile://usr/a/f.txt");

  // usr/a still holds b and f.txt at this point. This message carries no path, unlike the others
  // in this test.
  EXPECT_EQ(ErrMsg(Files().Rmdir("rmdir", Json{{"dirPath", "velfile://usr/a"}})), "directory not empty");
  EXPECT_EQ(ErrMsg(Files().Rmdir("rmdirSync", Json{{"dirPath", "velfile://usr/a"}})), "rmdirSync:fail directory not empty");
  root_.Write(root_.Local("usr/hidden/.h"), "h");
  // A folder whose one entry is a hidden file counts as empty, so it goes together with .h even
  // without recursive.
  EXPECT_EQ(Files().Rmdir("rmdir", Json{{"dirPath", "velfile://usr/hidden"}}).status, ApiResult::kSuccess);
  EXPECT_FALSE(QFileInfo::exists(root_.Local("usr/hidden")));
  EXPECT_EQ(Files().Rmdir("rmdir", Json{{"dirPath", "velfile://usr/a"}, {"recursive", true}}).status, ApiResult::kSuccess);
  EXPECT_FALSE(QFileInfo::exists(root_.Local("usr/a")));
  // The usr root itself, however it is spelled, stays.
  for (const char* root : {"velfile://usr/", "velfile://usr/.", "velfile://usr/a/.."}) {
    // usr/a is gone by now, so the third spelling leads to usr by its text alone and must be
    // refused all the same. With recursive set, a miss here would delete the whole usr tree.
    EXPECT_EQ(ErrMsg(Files().Rmdir("rmdir", Json{{"dirPath", root}, {"recursive", true}})),
              std::string("permission denied, rmdir ") + root);
  }
  EXPECT_TRUE(QFileInfo(root_.Local("usr")).isDir());
}

// One file with the content "t" is followed through the test: from tmp to usr/existing.txt, on to
// usr/new/deep.txt, and then truncated there. Each step needs the one before it.
TEST_F(FileManage, RenameUnlinkTruncate) {
  root_.Write(root_.Local("tmp/t.txt"), "t");
  root_.Write(root_.Local("usr/existing.txt"), "e");
  // The target is given as "fatNewPath". A file already there is replaced, and the source is gone
  // afterwards.
  EXPECT_EQ(Files().Rename("rename", Json{{"oldPath", "velfile://tmp/t.txt"}, {"fatNewPath", "velfile://usr/existing.txt"}}).status,
            ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/existing.txt")), "t");
  EXPECT_FALSE(QFileInfo::exists(root_.Local("tmp/t.txt")));
  // The missing folder usr/new is created on the way.
  EXPECT_EQ(Files().Rename("rename", Json{{"oldPath", "velfile://usr/existing.txt"}, {"fatNewPath", "velfile://usr/new/deep.txt"}}).status,
            ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/new/deep.txt")), "t");
  // With the target given as "newPath" alone the call is refused, and the message has no paths.
  EXPECT_EQ(ErrMsg(Files().Rename("rename", Json{{"oldPath", "velfile://usr/new/deep.txt"}, {"newPath", "velfile://usr/x"}})),
            "permission denied");
  EXPECT_EQ(ErrMsg(Files().Rename("rename", Json{{"oldPath", "velfile://usr/new/deep.txt"}, {"fatNewPath", "velfile://usr/new"}})),
            "permission denied, rename velfile://usr/new/deep.txt -> velfile://usr/new");

  root_.Write(root_.Local("tmp/x.txt"), "x");
  // Three outcomes for unlink: files in tmp are refused, a folder gets its own error, and files in
  // store may go.
  EXPECT_EQ(ErrMsg(Files().Unlink("unlink", Json{{"filePath", "velfile://tmp/x.txt"}})), "permission denied, unlink velfile://tmp/x.txt");
  EXPECT_EQ(ErrMsg(Files().Unlink("unlink", Json{{"filePath", "velfile://usr/new"}})), "operation not permitted, unlink velfile://usr/new");
  root_.Write(root_.Local("store/s.txt"), "s");
  EXPECT_EQ(Files().Unlink("unlink", Json{{"filePath", "velfile://store/s.txt"}}).status, ApiResult::kSuccess);
  EXPECT_FALSE(QFileInfo::exists(root_.Local("store/s.txt")));

  // The length may be a string of digits. The file has one byte, so a length of 4 makes it grow by
  // three zero bytes.
  EXPECT_EQ(Files().Truncate("truncate", Json{{"filePath", "velfile://usr/new/deep.txt"}, {"length", "4"}}).status, ApiResult::kSuccess);
  // The explicit size 4 is needed, since a QByteArray made from the bare literal would end at the
  // first zero byte.
  EXPECT_EQ(root_.Read(root_.Local("usr/new/deep.txt")), QByteArray("t\0\0\0", 4));
  EXPECT_EQ(ErrMsg(Files().Truncate("truncate", Json{{"filePath", "velfile://usr/new/deep.txt"}, {"length", -1}})),
            "permission denied, truncate velfile://usr/new/deep.txt");
  // The length is left out here, and the folder is reported with "open" in the text instead of
  // "truncate".
  EXPECT_EQ(ErrMsg(Files().Truncate("truncate", Json{{"filePath", "velfile://usr/new"}})),
            "illegal operation on a directory, open velfile://usr/new");
}

TEST_F(FileManage, SaveFileNamesAndTargets) {
  root_.Write(root_.Local("tmp/photo.tar.gz"), "content");
  // Taken before the call, so it is a lower bound for the time in the saved name.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const ApiResult saved = Files().SaveFile("saveFile", Json{{"tempFilePath", "velfile://tmp/photo.tar.gz"}});
  ASSERT_EQ(saved.status, ApiResult::kSuccess) << saved.data.dump();
  const QString path = QString::fromStdString(saved.data["savedFilePath"].get<std::string>());
  // The name is the time in milliseconds followed directly by the digest. Both can hold digits,
  // but the digest has exactly 32 characters, so the first group takes what stands before them.
  // The extension starts at the first dot: photo.tar.gz keeps ".tar.gz", not ".gz".
  const QRegularExpressionMatch match =
      QRegularExpression("^velfile://store/(\\d+)([0-9a-f]{32})\\.tar\\.gz$").match(path);
  ASSERT_TRUE(match.hasMatch()) << path.toStdString();
  EXPECT_GE(match.captured(1).toLongLong(), before);
  EXPECT_EQ(match.captured(2), Md5Hex("content"));
  // Saving moves the file, so the temporary one is gone.
  EXPECT_FALSE(QFileInfo::exists(root_.Local("tmp/photo.tar.gz")));

  root_.Write(root_.Local("tmp/plain"), "p");
  // An explicit target is answered just as it was given, and its folder usr/k did not exist
  // before. The Sync kind does not wrap this answer in "data".
  EXPECT_EQ(Files().SaveFile("saveFileSync", Json{{"tempFilePath", "velfile://tmp/plain"}, {"filePath", "velfile://usr/k/p.txt"}}).data,
            (Json{{"savedFilePath", "velfile://usr/k/p.txt"}}));
  // The save above took tmp/plain away. Without writing it again the next call would fail for a
  // missing file instead of its target.
  root_.Write(root_.Local("tmp/plain"), "p");
  // store is where files go by default, yet it is refused as an explicit target.
  EXPECT_EQ(ErrMsg(Files().SaveFile("saveFile", Json{{"tempFilePath", "velfile://tmp/plain"}, {"filePath", "velfile://store/p"}})),
            "permission denied, saveFile velfile://tmp/plain");
  EXPECT_EQ(ErrMsg(Files().SaveFile("saveFile", Json{{"tempFilePath", "velfile://tmp/none"}})), "file not exists, saveFile velfile://tmp/none");
  // A local path is refused although the file exists. Both refusals must leave tmp/plain in place,
  // because the last save still needs it.
  EXPECT_EQ(ErrMsg(Files().SaveFile("saveFile", Json{{"tempFilePath", root_.Local("tmp/plain").toStdString()}})),
            "permission denied, saveFile " + root_.Local("tmp/plain").toStdString());
  // A name without a dot keeps the dot.
  const ApiResult dotless = Files().SaveFile("saveFile", Json{{"tempFilePath", "velfile://tmp/plain"}});
  EXPECT_TRUE(QString::fromStdString(dotless.data["savedFilePath"].get<std::string>()).endsWith('.'));
}

TEST_F(FileManage, CleaningHooks) {
  root_.Write(root_.Local("tmp/a/b.txt"), "t");
  root_.Write(root_.Local("usr/keep.txt"), "u");
  Files().ClearTempDir();
  // The folder tmp itself goes, not just what is in it.
  EXPECT_FALSE(QFileInfo::exists(root_.Local("tmp")));
  EXPECT_TRUE(QFileInfo::exists(root_.Local("usr/keep.txt")));

  // The packages and the unpacked folders lie side by side in the parent of the code folder.
  const QString code = QFileInfo(root_.CodeDir()).path();
  for (const char* name : {"1.0.1_ff00.vkpkg", "1.0.1_ff00_sub.vkpkgz", "1.0.2_ab12.vkpkg", "1.0.2_ab12_sub.vkpkg"}) {
    root_.Write(code + "/" + name, "p");
  }
  // Of the two versions, 1.0.2_ab12 is the one that gets a folder here. Its packages are expected
  // to stay, while those of 1.0.1_ff00 go, with either extension and with or without "_sub".
  for (const char* kind : {"temporary", "trial", "review", "1.0.2_ab12"}) QDir().mkpath(code + "/" + kind);
  Files().CleanAppletCode();
  EXPECT_FALSE(QFileInfo::exists(code + "/1.0.1_ff00.vkpkg"));
  EXPECT_FALSE(QFileInfo::exists(code + "/1.0.1_ff00_sub.vkpkgz"));
  EXPECT_TRUE(QFileInfo::exists(code + "/1.0.2_ab12.vkpkg"));
  EXPECT_TRUE(QFileInfo::exists(code + "/1.0.2_ab12_sub.vkpkg"));
  EXPECT_TRUE(QFileInfo::exists(code + "/1.0.2_ab12"));
  for (const char* kind : {"temporary", "trial", "review"}) EXPECT_FALSE(QFileInfo::exists(code + "/" + kind)) << kind;
}

}  // namespace
}  // namespace device_test
