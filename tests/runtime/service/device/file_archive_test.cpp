// readZipEntry, unzip and readCompressedFile, hostile archives included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "device_test_bed.h"
#include "service/file_service.h"
#include "webview/scheme_resource_handler.h"
#include "zip_maker.h"

namespace device_test {
namespace {

using veltor::service::FileService;
using veltor::util::ApiResult;
using zip_maker::MakeZip;

// Every file below a folder, relative, with its content.
QMap<QString, QByteArray> Tree(const QString& folder) {
  // Keys keep their leading slash: below "/r", the file "/r/usr/a" becomes "/usr/a". Links to
  // folders are not followed, so what lies behind one never shows up here. A dangling link is
  // listed because of QDir::System, cannot be opened and is recorded as "<link>".
  QMap<QString, QByteArray> tree;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    tree.insert(path.mid(folder.size()), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<link>"));
  }
  return tree;
}

// The files of a tree that lie outside the extraction folders and the unzip target "usr/x".
QMap<QString, QByteArray> Outside(QMap<QString, QByteArray> tree) {
  // The first alternative matches a folder named by a UUID in braces, the second the folder x. The
  // closing slash is part of the pattern: "/usr/x/a" is dropped, while "/usr/xy/a" and
  // "/usr/evil.zip" stay. It is not anchored, as the keys of a tree taken from base() begin with
  // "/VelTor/".
  const QRegularExpression inside("/usr/(\\{[0-9a-f-]{36}\\}|x)/");
  // erase() already returns the next entry, so the iterator is advanced only when the entry is
  // kept.
  for (auto it = tree.begin(); it != tree.end();) it = it.key().contains(inside) ? tree.erase(it) : ++it;
  return tree;
}

// The body an entry's address is served with, as the page's load gets it; "<refused>" when
// it is not served.
QByteArray Serve(const Json& entry) {
  // A new handler for each address, so no body of an earlier request can be mistaken for this one.
  // The returned body already has the address's encoding applied.
  veltor::webview::SchemeResourceHandler handler;
  const QUrl url(QString::fromStdString(entry["url"].get<std::string>()));
  return handler.ProcessRequest(url, QString(), QString()) ? handler.data() : QByteArray("<refused>");
}

class FileArchive : public ::testing::Test {
 protected:
  AppletRoot root_;
};

TEST_F(FileArchive, ReadZipEntryAllAnswersEveryFileWithItsUrl) {
  QDir().mkpath(root_.Local("usr/z"));
  ASSERT_TRUE(MakeZip(root_.Local("usr/z/a.zip"), {{"a.txt", "hello"}, {"d/", ""}, {"d/b.txt", "bee"}, {".hidden", "h"}}));
  const ApiResult result = Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/z/a.zip"}, {"entries", "all"}});
  ASSERT_EQ(result.status, ApiResult::kSuccess) << result.data.dump();
  const Json& entries = result.data["entries"];
  // Four entries went in and two come back: "all" leaves out the folder entry "d/" and the hidden
  // file.
  ASSERT_EQ(entries.size(), 2u) << entries.dump();
  for (const char* key : {"a.txt", "d/b.txt"}) {
    const Json& entry = entries[key];
    EXPECT_EQ(entry["encoding"], "binary");
    EXPECT_EQ(entry["errMsg"], "readZipEntry:ok");
    const QUrl url(QString::fromStdString(entry["url"].get<std::string>()));
    EXPECT_EQ(url.scheme(), "velrequest");
    EXPECT_EQ(url.host(), "readzipentry");
    const QUrlQuery query(url);
    // No range was asked for, so both are 0. A len of 0 stands for the whole file, as the full
    // "hello" served below shows.
    EXPECT_EQ(query.queryItemValue("start"), "0");
    EXPECT_EQ(query.queryItemValue("len"), "0");
    // The address names the file inside the archive as if the archive were a folder:
    // nothing is unpacked for it.
    EXPECT_EQ(query.queryItemValue("path", QUrl::FullyDecoded), QString("velfile://usr/z/a.zip/") + key);
  }
  // The size is that of the unpacked content, three bytes for "bee".
  EXPECT_EQ(QUrlQuery(QUrl(QString::fromStdString(entries["d/b.txt"]["url"].get<std::string>()))).queryItemValue("size"), "3");
  EXPECT_EQ(Serve(entries["a.txt"]), "hello");
  EXPECT_EQ(Serve(entries["d/b.txt"]), "bee");
  // A second call answers the same addresses.
  const Json again = Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/z/a.zip"}, {"entries", "all"}}).data;
  EXPECT_EQ(again["entries"], entries);
}

TEST_F(FileArchive, ReadZipEntryListedEntries) {
  ASSERT_TRUE(MakeZip(root_.Local("tmp/n.zip"), {{"a.txt", "hello"}, {"名 字.txt", "x"}}));
  // The first two requests name the same file in different spellings. The last four are a missing
  // file, a path climbing out, an empty path and an element of the wrong type.
  const Json requests = Json::array({Json{{"path", "a.txt"}},
                                     Json{{"path", "/a.txt"}, {"encoding", ""}, {"position", 1.9}, {"length", 2}},
                                     Json{{"path", "名 字.txt"}, {"encoding", "hex"}},
                                     Json{{"path", "missing.txt"}},
                                     Json{{"path", "../n.zip"}},
                                     Json{{"path", ""}},
                                     Json("not an object")});
  const ApiResult result = Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://tmp/n.zip"}, {"entries", requests}});
  ASSERT_EQ(result.status, ApiResult::kSuccess);
  const Json& entries = result.data["entries"];
  // Requests that cannot be met are dropped without failing the call, so three of the seven
  // remain. Each answer is keyed by the path as it was written in the request, which keeps "a.txt"
  // and "/a.txt" apart.
  ASSERT_EQ(entries.size(), 3u) << entries.dump();
  // A request without "encoding" gets an empty one, while an "encoding" given as an empty string
  // turns into base64 below. The two must not be merged.
  EXPECT_EQ(entries["a.txt"]["encoding"], "");
  EXPECT_TRUE(QString::fromStdString(entries["a.txt"]["url"].get<std::string>()).endsWith("&encoding="));
  EXPECT_EQ(entries["/a.txt"]["encoding"], "base64");
  const QUrlQuery ranged(QUrl(QString::fromStdString(entries["/a.txt"]["url"].get<std::string>())));
  // The fractional position 1.9 is cut to 1. With a length of 2 that selects the second and third
  // bytes of "hello".
  EXPECT_EQ(ranged.queryItemValue("start"), "1");
  EXPECT_EQ(ranged.queryItemValue("len"), "2");
  EXPECT_EQ(Serve(entries["/a.txt"]), "ZWw=");  // "el" in Base64
  const QString encoded = QString::fromStdString(entries["名 字.txt"]["url"].get<std::string>());
  // The inner path is percent-encoded as UTF-8, with the space as %20, so that it survives inside
  // the query.
  EXPECT_TRUE(encoded.contains("/n.zip/%E5%90%8D%20%E5%AD%97.txt&")) << encoded.toStdString();
  EXPECT_TRUE(QUrlQuery(QUrl(encoded)).queryItemValue("path", QUrl::FullyDecoded).endsWith("/名 字.txt"));
  // The single byte "x" is 0x78, served as hex text.
  EXPECT_EQ(Serve(entries["名 字.txt"]), "78");
}

// An archive is read where it lies, however often: no copy of it is left anywhere, and an
// address whose file is not in the archive, or climbs out of it, is not served.
TEST_F(FileArchive, ReadZipEntryLeavesNothingBehind) {
  QDir().mkpath(root_.Local("usr/k"));
  ASSERT_TRUE(MakeZip(root_.Local("usr/k/a.zip"), {{"a.txt", std::string(100000, 'a')}, {"d/b.txt", "bee"}}));
  // Taken from the whole temporary folder, not just the applet's part, so a copy left beside the
  // applet's data would show too.
  const QMap<QString, QByteArray> before = Tree(root_.base());
  Json entries;
  // Both request forms run three times, as leftovers could build up per call. The last "all"
  // answer is kept for the serving checks.
  for (int call = 0; call < 3; ++call) {
    const ApiResult all = Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/k/a.zip"}, {"entries", "all"}});
    ASSERT_EQ(all.status, ApiResult::kSuccess) << all.data.dump();
    const ApiResult one = Files().ReadZipEntry(
        "readZipEntry", Json{{"filePath", "velfile://usr/k/a.zip"}, {"entries", Json::array({Json{{"path", "d/b.txt"}}})}});
    ASSERT_EQ(one.status, ApiResult::kSuccess) << one.data.dump();
    entries = all.data["entries"];
  }
  EXPECT_EQ(Tree(root_.base()), before);
  EXPECT_EQ(Serve(entries["a.txt"]).size(), 100000);
  Json forged = entries["d/b.txt"];
  const std::string url = forged["url"];
  // An absent file, a folder without and with its slash, and a path that goes up from a folder to
  // an absent file.
  for (const char* inside : {"missing.txt", "d", "d/", "d/../missing.txt"}) {
    // Keeps the address through "a.zip/" (the 6 is that text's length), swaps the inner path and
    // keeps everything from "&start=" on. This relies on the path standing before start in the
    // query.
    forged["url"] = url.substr(0, url.find("a.zip/") + 6) + inside + url.substr(url.find("&start="));
    EXPECT_EQ(Serve(forged), "<refused>") << inside;
  }
}

TEST_F(FileArchive, ReadZipEntryRefusals) {
  // A path without the velfile prefix is answered as not found, even though it looks like one
  // inside usr.
  EXPECT_EQ(ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "usr/a.zip"}, {"entries", "all"}})),
            "no such file or directory, readZipEntry usr/a.zip");
  // Extraction folders never land in the user-data folder itself.
  root_.Write(root_.Local("top.zip"), "x");
  EXPECT_EQ(ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://top.zip"}, {"entries", "all"}})),
            "no such file or directory, readZipEntry velfile://top.zip");
  // The archive does not exist, yet the complaint is about the entries: they are checked before
  // the archive is looked for.
  EXPECT_EQ(ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/a.zip"}})), "entries not valid");
  EXPECT_EQ(ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/a.zip"}, {"entries", 3}})),
            "entries not valid");
  EXPECT_TRUE(QDir(root_.Local("usr")).isEmpty());
  // With valid entries a missing archive is reported as permission denied, whereas unzip reports
  // the same case as no such file.
  EXPECT_EQ(ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/none.zip"}, {"entries", "all"}})),
            "permission denied, readZipEntry velfile://usr/none.zip");
  EXPECT_EQ(ErrMsg(Files().ReadCompressedFile("readCompressedFileSync", Json::object())), "not implement");
}

// Each archive is refused (readZipEntry extracts into a fresh folder, where no link waits, so
// an entry through a link is merely written inside it), and nothing appears outside the
// extraction folder or the target.
TEST_F(FileArchive, HostileArchivesWriteNothingOutside) {
  QTemporaryDir outside;
  QDir().mkpath(root_.Local("usr/x"));
  // The target already holds a link leading out of the root, so unpacking "out/evil.txt" by name
  // alone would write into the outside folder.
  ASSERT_EQ(symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root_.Local("usr/x/out")).constData()), 0);
  struct Case {
    const char* name;
    std::vector<zip_maker::ZipEntry> entries;
    quint32 forged_size;  // 0: the honest header
    // Whether readZipEntry refuses the archive too. It is false only for the link case, where the
    // entry's name is harmful just because of the link waiting in usr/x.
    bool fresh_folder_refuses;
  };
  // The last two lie about their size in opposite directions: 200000 bytes announced as 16, and
  // 1000 bytes announced as 2147483647.
  const std::vector<Case> cases = {
      {"absolute name", {{"/tmp/veltor-device-evil.txt", "evil"}}, 0, true},
      {"parent name", {{"../evil.txt", "evil"}}, 0, true},
      {"through a link", {{"out/evil.txt", "evil"}}, 0, false},
      {"forged small size", {{"bomb.txt", std::string(200000, 'z')}}, 16, true},
      {"announces more than the limit", {{"bomb.txt", std::string(1000, 'z')}}, 0x7fffffff, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString zip = root_.Local("usr/evil.zip");
    ASSERT_TRUE(MakeZip(zip, c.entries));
    if (c.forged_size != 0) {
      ASSERT_TRUE(zip_maker::ForgeSizes(zip, c.forged_size));
    }
    // Taken after the archive is written and forged, so the archive itself is equal on both sides.
    // Files that earlier rounds left in usr/x are part of it as well.
    const QMap<QString, QByteArray> before = Tree(root_.base());
    const std::string read = ErrMsg(Files().ReadZipEntry("readZipEntry", Json{{"filePath", "velfile://usr/evil.zip"}, {"entries", "all"}}));
    EXPECT_EQ(read, c.fresh_folder_refuses ? "permission denied, readZipEntry velfile://usr/evil.zip" : "<none>");
    EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/evil.zip"}, {"targetPath", "velfile://usr/x"}})),
              "permission denied, unzip velfile://usr/evil.zip -> velfile://usr/x");
    EXPECT_TRUE(Tree(outside.path()).isEmpty());
    // The absolute name points outside both folders watched by Tree, so it needs a check of its
    // own.
    EXPECT_FALSE(QFileInfo::exists("/tmp/veltor-device-evil.txt"));
    // Whatever was written stayed inside an extraction folder or the target.
    EXPECT_EQ(Outside(Tree(root_.base())), Outside(before));
  }
}

TEST_F(FileArchive, TooManyEntriesAreRefusedBeforeExtraction) {
  std::vector<zip_maker::ZipEntry> entries;
  // The bound is inclusive, which gives 10001 entries, e0 to e10000. All are empty, so their
  // number and not their size is what gets them refused.
  for (int i = 0; i <= 10000; ++i) entries.push_back({"e" + std::to_string(i), ""});
  ASSERT_TRUE(MakeZip(root_.Local("usr/many.zip"), entries));
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/many.zip"}, {"targetPath", "velfile://usr/x"}})),
            "permission denied, unzip velfile://usr/many.zip -> velfile://usr/x");
  // The test never creates usr/x, and QDir counts a folder that does not exist as empty, so this
  // holds whether or not unzip made the target.
  EXPECT_TRUE(QDir(root_.Local("usr/x")).isEmpty());
}

TEST_F(FileArchive, LinkEntriesBecomePlainFiles) {
  // The third member marks the entry as a link whose content is its target. The upper-case
  // extension shows that the check for .zip ignores case.
  ASSERT_TRUE(MakeZip(root_.Local("store/l.ZIP"), {{"link", "/etc/passwd", true}, {"after.txt", "a"}}));
  ASSERT_EQ(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://store/l.ZIP"}, {"targetPath", "velfile://usr/t"}}).status,
            ApiResult::kSuccess);
  const QFileInfo link(root_.Local("usr/t/link"));
  // isFile() follows links, so it alone would also accept a link to an existing file; isSymLink()
  // rules that out.
  EXPECT_TRUE(link.isFile() && !link.isSymLink());
  // The file holds the text of the link's target, so reading it never reaches the file named
  // there.
  EXPECT_EQ(root_.Read(root_.Local("usr/t/link")), "/etc/passwd");
}

TEST_F(FileArchive, UnzipRules) {
  ASSERT_TRUE(MakeZip(root_.Local("usr/a.zip"), {{"a.txt", "new"}, {"d/b.txt", "b"}}));
  // Unpacking into an existing folder merges: a file of the same name is replaced, and others
  // stay.
  root_.Write(root_.Local("usr/t/a.txt"), "old");
  root_.Write(root_.Local("usr/t/other.txt"), "keep");
  EXPECT_EQ(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/a.zip"}, {"targetPath", "velfile://usr/t"}}).status,
            ApiResult::kSuccess);
  EXPECT_EQ(root_.Read(root_.Local("usr/t/a.txt")), "new");
  EXPECT_EQ(root_.Read(root_.Local("usr/t/other.txt")), "keep");
  EXPECT_EQ(root_.Read(root_.Local("usr/t/d/b.txt")), "b");
  // The same bytes that were just unpacked from usr are refused from tmp, so the archive's place
  // decides and not its content.
  root_.Write(root_.Local("tmp/a.zip"), root_.Read(root_.Local("usr/a.zip")));
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://tmp/a.zip"}, {"targetPath", "velfile://usr/t"}})),
            "permission denied, unzip velfile://tmp/a.zip -> velfile://usr/t");
  root_.Write(root_.Local("usr/a.jar"), "j");
  // A wrong extension is answered with the source path alone, unlike the failures below, which
  // name source and target.
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/a.jar"}, {"targetPath", "velfile://usr/t"}})),
            "no such file or directory, unzip velfile://usr/a.jar");
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/a.zip"}, {"targetPath", "velfile://usr/t/a.txt"}})),
            "Error: illegal operation on a file, unzip velfile://usr/a.zip -> velfile://usr/t/a.txt");
  // The target's parent has to exist. Only the last folder of the path may be missing, as the
  // final call with usr/fresh shows.
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/a.zip"}, {"targetPath", "velfile://usr/no/t"}})),
            "no such file or directory, unzip velfile://usr/a.zip -> velfile://usr/no/t");
  EXPECT_EQ(ErrMsg(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/none.zip"}, {"targetPath", "velfile://usr/t"}})),
            "no such file or directory, unzip velfile://usr/none.zip -> velfile://usr/t");
  EXPECT_EQ(Files().Unzip("unzip", Json{{"zipFilePath", "velfile://usr/a.zip"}, {"targetPath", "velfile://usr/fresh"}}).status,
            ApiResult::kSuccess);
}

}  // namespace
}  // namespace device_test
