// The base-library fetch and the download pipeline behind it, against the stand-in platform
// server: version check, packed and zip packages, the cache, the offline-failure road, and
// every way a download can fail without leaving a file under the final name.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/path_util.h"
#include "app/performance_recorder.h"
#include "open_api_fixture.h"
#include "package_folder.h"
#include "packed_package_writer.h"
#include "storage/business_package_reader.h"
#include "storage/base_library_repository.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using service::BaseLibraryRepository;

// Fixture for the base-library tests. Publish() sets what the server announces, Fetch() runs one
// request to its outcome, and Target() tells where the package must be. Tests then compare the
// file, the stored record and the server's log.
class BaseLibraryTest : public OpenApiFixture {
 protected:
  // Removes both traces of an earlier fetch, the files under the domain hash and the database
  // record. Either one left behind would hide whether a test's own fetch wrote it.
  void SetUp() override {
    OpenApiFixture::SetUp();
    hash_ = Config().domain_md5_;
    QDir(util::PathUtil::DataRoot() + "/" + hash_).removeRecursively();
    BaseLibraryRepository::DeleteModelById(hash_);
  }

  // Publishes the latest base library and returns the reply's "data".
  static json Publish(const json& fields) {
    // Works on a copy because the command name is added. The returned data holds the package's
    // address, which the failure tests need to script a reply for it.
    json command = fields;
    command["cmd"] = "base_library";
    return server_->Command(command)["data"];
  }

  // Asks for the base library and waits for its one outcome.
  void Fetch(const QString& current_version = QString(), bool offline_failed = false) {
    AwaitOutcome(&VeltorOpenApi::DownloadBaseLibraryDone,
                 [&] { api_->GetBaseLibrary(hash_, current_version, offline_failed); });
  }

  // Valid once a done signal has arrived, so tests check the count or the outcome first.
  domain::BaseLibrary Done() const { return done_->at(0).at(0).value<domain::BaseLibrary>(); }

  // Type 2 is the packed form and type 1 the zip. A version that is unfit for a file name can give
  // an empty path, which callers have to check before using it.
  QString Target(const QString& version, int type) const {
    return util::PathUtil::FrameworkPackagePath(hash_, version, type);
  }
  // In log order, so comparing the list also checks that the version request comes before the
  // download.
  static QStringList Endpoints() {
    QStringList endpoints;
    for (const auto& entry : server_->Log()) endpoints << QString::fromStdString(entry["endpoint"]);
    return endpoints;
  }

  // The domain hash, used both as the folder name under the data root and as the key of the stored
  // record.
  QString hash_;
};

// Follows a packed package through the whole pipeline: the server sends it compressed, the file on
// disk holds the plain text, and the database names the same version and type as the signal.
TEST_F(BaseLibraryTest, PackedPackageIsDecompressedToDiskAndRecorded) {
  Publish({{"version", "1.2.0"}, {"desc", QString::fromUtf8("说明").toStdString()}, {"text", "framework scripts"},
           {"packed", true}});
  Fetch();
  ASSERT_EQ(done_->count(), 1);
  const auto record = Done();
  EXPECT_EQ(record.appstore, hash_);
  EXPECT_EQ(record.version, "1.2.0");
  EXPECT_EQ(record.desc, QString::fromUtf8("说明"));
  EXPECT_EQ(record.pkg_file_type, 2);
  const QString target = Target("1.2.0", 2);
  EXPECT_TRUE(target.endsWith("/framework1.2.0.vkpkgz"));
  EXPECT_EQ(ReadFile(target), "framework scripts");
  // In Qt's permission flags 0x0070 is the group and 0x0007 everyone else, so the file must be
  // accessible to its owner alone.
  EXPECT_EQ(QFile::permissions(target) & 0x0077, 0);
  EXPECT_FALSE(LeftoversBeside(target));
  const auto stored = BaseLibraryRepository::GetModelById(hash_);
  EXPECT_EQ(stored.version, "1.2.0");
  EXPECT_EQ(stored.pkg_file_type, 2);

  EXPECT_EQ(Endpoints(), (QStringList{"latest-basic-pack", "file"}));
  // Index 1 is the download because the line above fixed the order of the two requests.
  const auto download = server_->Log().at(1);
  EXPECT_EQ(download["verdict"], "ok");  // the common headers, no parameters
  EXPECT_EQ(download["query"], json::array());
  QStringList records;
  // The recorder must have an entry for the version request, the download and the unpacking.
  for (const auto& entry : util::PerformanceRecorder::GetInstance().Records()) records << entry.name;
  for (const char* name : {"frameworkInfo", "downloadFramework", "unzipFramework"}) {
    EXPECT_TRUE(records.contains(name)) << name;
  }
}

// The start holds 1.2.0 and the server announces 1.3.0, so a download follows. Type 1 is written
// without decompression.
TEST_F(BaseLibraryTest, ZipPackageIsStoredAsReceived) {
  Publish({{"version", "1.3.0"}, {"text", "zip bytes"}, {"packed", false}});
  Fetch("1.2.0");
  ASSERT_EQ(done_->count(), 1);
  EXPECT_EQ(Done().pkg_file_type, 1);
  EXPECT_EQ(ReadFile(Target("1.3.0", 1)), "zip bytes");
}

// The disk holds "cached" while the server would send "new", so the contents show which road was
// taken. The empty record shows that using the cached file writes nothing to the database.
TEST_F(BaseLibraryTest, CachedVersionOnDiskIsUsedWithoutDownloadOrDatabaseWrite) {
  Publish({{"version", "2.0.0"}, {"text", "new"}, {"packed", true}});
  WriteFile(Target("2.0.0", 2), "cached");
  Fetch("2.0.0");
  ASSERT_EQ(done_->count(), 1);
  EXPECT_EQ(Done().version, "2.0.0");
  EXPECT_EQ(Endpoints(), QStringList{"latest-basic-pack"});
  EXPECT_EQ(ReadFile(Target("2.0.0", 2)), "cached");
  EXPECT_TRUE(BaseLibraryRepository::GetModelById(hash_).version.isEmpty());

  // The version still matches, but the file is gone. Equal versions alone are therefore not enough
  // to skip the download, and this time the record is written.
  QFile::remove(Target("2.0.0", 2));
  Fetch("2.0.0");
  EXPECT_EQ(ReadFile(Target("2.0.0", 2)), "new") << "a cached version whose file is gone is fetched again";
  EXPECT_EQ(BaseLibraryRepository::GetModelById(hash_).version, "2.0.0");
}

TEST_F(BaseLibraryTest, OfflineFailureEndsInTheOfflineErrorOnceTheLibraryIsInPlace) {
  const util::ErrorCode offline{"VT_OFFLINE_FILE_ERROR", QString::fromUtf8("离线包处理出错"),
                                QString::fromUtf8("离线包内容错误"), "20054"};
  Publish({{"version", "3.0.0"}, {"text", "lib"}, {"packed", true}});
  // The library is fetched and recorded as usual, yet the outcome is the failure and no done
  // signal comes.
  Fetch("", true);
  ASSERT_EQ(failed_->count(), 1);
  EXPECT_EQ(done_->count(), 0);
  EXPECT_EQ(Failure(), offline);
  EXPECT_EQ(ReadFile(Target("3.0.0", 2)), "lib");
  EXPECT_EQ(BaseLibraryRepository::GetModelById(hash_).version, "3.0.0");

  // Deleting the record first makes the second check meaningful. Unlike the plain cached start
  // above, this road records the version although nothing was downloaded.
  BaseLibraryRepository::DeleteModelById(hash_);
  Fetch("3.0.0", true);
  EXPECT_EQ(Failure(), offline);
  EXPECT_EQ(BaseLibraryRepository::GetModelById(hash_).version, "3.0.0") << "recorded from the cached file too";
}

// Every failure leaves the package in place as it was, and nothing under the final name
// that was not checked.
struct DownloadFailureCase {
  const char* name;
  json publish;                          // the base library the server announces
  // Runs after the old package was written, so a case can replace it with something else.
  std::function<void(const QString&)> prepare;  // gets the target path
  json rule;                             // a scripted reply for the package, if any
  util::ErrorCode expected;              // an empty message: the network layer's text
  int transfer_timeout_ms = 0;           // 0: the client's own
};

class BaseLibraryFailures : public BaseLibraryTest, public ::testing::WithParamInterface<DownloadFailureCase> {};

// Puts an old package under the final name, provokes the failure and then checks that the old
// contents are untouched, no temporary file remains and no version was recorded.
TEST_P(BaseLibraryFailures, ReportTheirRecordAndKeepTheOldFile) {
  const auto& c = GetParam();
  const json data = Publish(c.publish);
  const QString version = QString::fromStdString(c.publish.value("version", "9.0.0"));
  const QString target = Target(version, c.publish.value("packed", false) ? 2 : 1);
  // An unsafe version has no usable target, so there is nothing to put in place or to compare
  // later.
  if (!target.isEmpty()) WriteFile(target, "old package");
  if (c.prepare) c.prepare(target);
  if (c.transfer_timeout_ms > 0) api_->SetTransferTimeout(c.transfer_timeout_ms);
  if (!c.rule.is_null()) {
    // A packed package is announced under vkpkgUrl, a zip under fileUrl. The rule is bound to that
    // path so that the version request before it is answered normally.
    const std::string path = data.value("vkpkgUrl", data.value("fileUrl", ""));
    server_->Rule({{"path", path}}, c.rule);
  }
  Fetch();
  ExpectFailure(util::kExtraErrorLaunch, c.expected);
  // One case has a folder in place of the file, and a folder has no old contents to compare.
  if (!target.isEmpty() && QFileInfo(target).isFile()) {
    EXPECT_EQ(ReadFile(target), "old package");
  }
  if (!target.isEmpty()) {
    EXPECT_FALSE(LeftoversBeside(target));
  }
  EXPECT_TRUE(BaseLibraryRepository::GetModelById(hash_).version.isEmpty());
}

// Same first member and code as kOpenError; the texts separate a failed check from a file that
// could not be opened or replaced.
const util::ErrorCode kDigestError{"BASELIBRARY_MD5_FAIL", QString::fromUtf8("基础库MD5校验失败"),
                                   QString::fromUtf8("基础库MD5校验失败"), "12020"};
const util::ErrorCode kOpenError{"BASELIBRARY_MD5_FAIL", QString::fromUtf8("基础库打开失败"),
                                 QString::fromUtf8("基础库打开失败"), "12020"};
const util::ErrorCode kUnavailable{"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), "", "29999"};

// On Linux a file name usually has at most 255 bytes. "framework", 230 digits and ".vkpkgz" make 9
// + 230 + 7 = 246, which fits, so a temporary name that adds more than 9 bytes does not.
const std::string kLongVersion(230, '7');

// Stays below the records and kLongVersion, which are initialized in order of definition. Digests
// are compared strictly: upper-case letters or an empty digest fail like a wrong one. A transfer
// cut off at 100 of 4000 bytes reports the unavailable service and not a digest error. The two
// hanging cases shorten the timeout to 300 ms to end quickly.
const DownloadFailureCase kFailures[] = {
    {"WrongDigest", {{"version", "9.0.0"}, {"text", "p"}, {"packed", true}, {"digest", "00"}}, {}, nullptr, kDigestError},
    {"UpperCaseDigest",
     {{"version", "9.0.0"}, {"text", "p"}, {"packed", false}, {"digest", "83878C91171338902E0FE0FB97A8C47A"}},
     {}, nullptr, kDigestError},
    {"EmptyDigest", {{"version", "9.0.0"}, {"text", "p"}, {"packed", false}, {"digest", ""}}, {}, nullptr, kDigestError},
    {"TruncatedDownload", {{"version", "9.0.0"}, {"text", std::string(4000, 'a')}, {"packed", false}}, {},
     {{"truncate", 100}}, kUnavailable},
    {"DownloadRefused", {{"version", "9.0.0"}, {"text", "p"}, {"packed", true}}, {},
     {{"status", 403}, {"json", {{"errcode", "VZ_BIND_IS_FORBIDDEN"}, {"error", "e"}}}},
     {"VZ_BIND_IS_FORBIDDEN", QString::fromUtf8("小程序不可用"), "", "20007"}},
    {"UnsafeVersion", {{"version", "../../x"}, {"text", "p"}, {"packed", true}}, {}, nullptr, kOpenError},
    // The package's own name fits the folder, the longer one of its temporary file does not.
    {"TemporaryFileCannotBeCreated", {{"version", kLongVersion}, {"text", "p"}, {"packed", true}}, {}, nullptr,
     kOpenError},
    {"ZipTemporaryFileCannotBeCreated", {{"version", kLongVersion}, {"text", "p"}, {"packed", false}}, {}, nullptr,
     kOpenError},
    {"DownloadThatHangs", {{"version", "9.0.0"}, {"text", "p"}, {"packed", true}}, {}, {{"hang", true}},
     kUnavailable, 300},
    {"DownloadThatStallsMidway", {{"version", "9.0.0"}, {"text", std::string(4000, 'a')}, {"packed", false}}, {},
     {{"truncate", 100}, {"hang", true}}, kUnavailable, 300},
    {"TargetCannotBeReplaced", {{"version", "9.0.0"}, {"text", "p"}, {"packed", true}},
     [](const QString& target) {
       // The file must go first, since no folder can be made below a regular file. The inner
       // folder keeps the target from being empty, so a rename cannot replace it.
       QFile::remove(target);
       QDir().mkpath(target + "/inside");
     },
     nullptr, kOpenError},
};

INSTANTIATE_TEST_SUITE_P(Cases, BaseLibraryFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// With no version to go by, the fetch stops after the first request.
TEST_F(BaseLibraryTest, FailedVersionRequestIsMappedAndNothingIsDownloaded) {
  server_->Rule({{"endpoint", "latest-basic-pack"}}, {{"status", 400}, {"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}}}});
  Fetch();
  EXPECT_EQ(Failure().code, "20000");
  EXPECT_EQ(Endpoints(), QStringList{"latest-basic-pack"});
}

// The failure table starts with an old file in place. Here none exists, which shows that a
// rejected package does not create one either.
TEST_F(BaseLibraryTest, WrongDigestOfAPackedPackageLeavesNoFile) {
  Publish({{"version", "9.1.0"}, {"text", "p"}, {"packed", true}, {"digest", "00"}});
  Fetch();
  EXPECT_EQ(Failure(), kDigestError);
  EXPECT_FALSE(QFile::exists(Target("9.1.0", 2)));
  EXPECT_FALSE(LeftoversBeside(Target("9.1.0", 2)));
}

// A package the packer made travels compressed and lands as the package the reader opens.
TEST_F(BaseLibraryTest, PackedPackageFromThePackerOpensAfterTheDownload) {
  // Builds a small tree, packs it with the real packer and publishes the result as a source file.
  // The non-ASCII page checks that text survives packing, transfer and reading unchanged.
  QTemporaryDir folder;
  WriteFile(folder.filePath("tree/service.js"), "var service = 1;");
  WriteFile(folder.filePath("tree/pages/index.html"), QString::fromUtf8("<p>页</p>").toUtf8());
  std::vector<packer::PackageFile> files;
  std::string error;
  ASSERT_TRUE(packer::ListPackageFiles(folder.filePath("tree").toStdString(), &files, &error)) << error;
  const std::string package = folder.filePath("framework.vkpkgz").toStdString();
  ASSERT_TRUE(packer::WritePackedPackage(files, package, &error)) << error;

  Publish({{"version", "4.0.0"}, {"source", package}, {"packed", true}});
  Fetch();
  ASSERT_EQ(done_->count(), 1);
  // Compares the whole file with the packer's output, so the compression used for the transfer
  // must have been undone completely.
  EXPECT_EQ(ReadFile(Target("4.0.0", 2)), ReadFile(QString::fromStdString(package)));
  util::BusinessPackageReader reader;
  ASSERT_TRUE(reader.Open(Target("4.0.0", 2).toStdString()));
  std::string text;
  ASSERT_TRUE(reader.Read("pages/index.html", &text));
  EXPECT_EQ(text, "<p>页</p>");
}

// The digest covers the bytes as sent; bytes that match it but do not decompress still fail,
// and nothing is left under the final or the temporary name.
TEST_F(BaseLibraryTest, PackedPackageThatDoesNotDecompressFails) {
  const QByteArray garbage("not a zstd stream at all");
  // Comes before Publish() because the reply carries the SHA-256 of the stored bytes. The extra
  // fields then point the announcement at this file with its matching digest, so the digest check
  // passes and decompression is what fails.
  const json file = server_->Command({{"cmd", "file"}, {"path", "/files/odd.vkpkgz"},
                                      {"data_b64", garbage.toBase64().toStdString()}});
  Publish({{"version", "9.2.0"}, {"text", "x"}, {"packed", true},
           {"extra", {{"vkpkgUrl", "/files/odd.vkpkgz"}, {"vkpkgSha256", file["sha256"]}}}});
  Fetch();
  EXPECT_EQ(Failure(), kDigestError);
  EXPECT_FALSE(QFile::exists(Target("9.2.0", 2)));
  EXPECT_FALSE(LeftoversBeside(Target("9.2.0", 2)));
}

// Runtimes of one store fetch the same base library at the same time, each several times in
// a row. Every download writes and checks a file of its own, so each one stores the package
// and the file in place is always the whole package.
class ConcurrentDownloads : public BaseLibraryTest, public ::testing::WithParamInterface<bool> {};

// Starts three processes that each fetch three times with no current version, so a file already in
// place does not spare a download.
TEST_P(ConcurrentDownloads, OfOneBaseLibraryAllStoreTheWholePackage) {
  constexpr int kRuntimes = 3;
  constexpr int kRounds = 3;
  const bool packed = GetParam();
  QTemporaryDir folder;
  QByteArray content;  // megabytes, so that the runtimes' writes overlap
  // Joins growing multiples of one number with commas, "0,2654435761,5308871522,", until 4 << 20 =
  // 4194304 bytes are reached. Varied digits keep the packed form from shrinking to almost
  // nothing, as repeated text would.
  for (quint64 i = 0; content.size() < (4 << 20); ++i) content += QByteArray::number(i * 2654435761u) + ',';
  WriteFile(folder.filePath("framework"), content);
  Publish({{"version", "7.0.0"}, {"source", folder.filePath("framework").toStdString()}, {"packed", packed}});

  std::vector<std::unique_ptr<QProcess>> runtimes;
  for (int i = 0; i < kRuntimes; ++i) {
    runtimes.push_back(std::make_unique<QProcess>());
    // Errors go to the test's own output, while standard output stays readable on its own for the
    // exact comparison below.
    runtimes.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A child inherits this process's environment, and with it the data root, so all of them write
    // to the same target.
    runtimes.back()->start(VELTOR_BASE_LIBRARY_CHILD, {server_->Url(), QString::number(kRounds)});
  }
  for (auto& runtime : runtimes) {
    ASSERT_TRUE(runtime->waitForFinished(kWaitMs * 3)) << "a runtime never finished";
    EXPECT_EQ(runtime->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runtime->exitCode(), 0);
    // One "stored" line per round and nothing else; a single failed round would show up here and
    // in the exit code.
    EXPECT_EQ(runtime->readAllStandardOutput().toStdString(), QByteArray("stored\n").repeated(kRounds).toStdString());
  }
  const QString target = Target("7.0.0", packed ? 2 : 1);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(ReadFile(target) == content);
  EXPECT_FALSE(LeftoversBeside(target));
  // 3 runtimes times 3 rounds make 9 downloads, so no round was served by another one's file.
  EXPECT_EQ(Requests("file").size(), size_t{kRuntimes * kRounds});
}

// Runs the test for both forms, since the packed one is decompressed on its way to disk and the
// zip is not.
INSTANTIATE_TEST_SUITE_P(Forms, ConcurrentDownloads, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Packed" : "Zip"); });

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
