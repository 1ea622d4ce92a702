// What a misbehaving platform server can do to the client: every reply it reads into memory
// is cut at the reply limit, packages go to disk bounded by what they declare and by the
// package limit, a package that expands past its own index is stopped, answers that name no
// package are refused before anything is fetched for them, and no failure record carries
// the network layer's text (which names the signed request).
#include <QDir>
#include <QFile>


#include <functional>
#include <string>

#include "app/path_util.h"
#include "open_api_fixture.h"
#include "package_bytes.h"
#include "storage/applet_info_repository.h"
#include "storage/package_store.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using service::PackageStore;

constexpr int64_t kMiB = 1 << 20;
// The server went on sending until the client hung up: far less than this means it was cut
// early (what the server counts includes the sockets' buffers).
constexpr int64_t kCutBefore = 64 * kMiB;

// Expected both for a reply cut at the memory limit and for a complete base library answer that is
// unusable, so the record alone does not tell the two apart.
const util::ErrorCode kServerData{"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"),
                                  QString::fromUtf8("服务器返回数据异常"), "12002"};
// Shared by the package limit and by expansion past the index. Tests that expect it therefore also
// look at the server's log or the disk.
const util::ErrorCode kTooLarge{"VT_DOWNLOAD_APPLET_FAIL", QString::fromUtf8("小程序打开失败"),
                                QString::fromUtf8("下载小程序包出现异常，请重试"), "10000"};
// Expected when the applet information itself can be read but its source entry names no main
// package.
const util::ErrorCode kMainMissing{"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"),
                                   QString::fromUtf8("主包数据不存在"), "9000"};
const util::ErrorCode kUnavailable{"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"),
                                   QString::fromUtf8("服务暂时不可用，请稍后重试"), "29999"};

class ServerBoundsTest : public OpenApiFixture {
 protected:
  void SetUp() override {
    OpenApiFixture::SetUp();
    Config().app_id_ = "app1";
    auto& context = service::VelTorService::GetInstance();
    // The service is a singleton that outlives a test, so package states, the current applet and
    // its flag would otherwise carry over into the next case.
    context.cache_state_ = std::make_unique<service::PackageCacheState>();
    context.applet_ = domain::Applet{};
    context.has_applet_ = false;
    // Package tests assert that the target file does not exist; one stored by an earlier case
    // under the same id and version would break that.
    QDir(util::PathUtil::DataRoot() + "/" + Config().domain_md5_).removeRecursively();
    service::AppletInfoRepository::Delete("app1");
  }

  // Id and version are fixed here, overwriting any the caller passed, so that they match
  // Requested() and the record SetUp deletes.
  static json Publish(json fields) {
    fields["cmd"] = "applet";
    fields["appId"] = "app1";
    fields["version"] = "1.0.0";
    return server_->Command(fields)["reply"];
  }
  // Launch() and MainPackage() both start from this value, so the path a test checks belongs to
  // the same applet and store as the one the client was asked for.
  static domain::Applet Requested() {
    domain::Applet applet;
    applet.appId = "app1";
    applet.appstore = Config().domain_md5_;
    return applet;
  }
  // Where the applet's one package is stored, for the published reply.
  static QString MainPackage(const json& reply) {
    domain::Applet applet = Requested();
    domain::Applet::FromJson(reply, applet);
    return PackageStore::PackageFilePath(applet, "__APP__");
  }
  // The success signal is named even where a failure is expected: afterwards done_ tells whether
  // the launch succeeded, and ExpectFailure() checks the other outcome.
  void Launch() {
    AwaitOutcome(&VeltorOpenApi::DownloadAppletDone, [this] { api_->GetAppletInfo(Requested(), false); });
  }

  // The logged request that the server sent to without end, once the client hung up on it.
  static json HungUp(const std::string& path) {
    // Stays null until a matching entry appears, which is also the wait's stop condition. Entries
    // lacking "path" or "client_closed" fall back to defaults and are passed over; if several
    // match, the last one is returned.
    json found;
    const bool closed = QTest::qWaitFor(
        [&] {
          for (const auto& entry : server_->Log()) {
            if (entry.value("path", "") == path && entry.value("client_closed", false)) found = entry;
          }
          return !found.is_null();
        },
        kWaitMs);
    EXPECT_TRUE(closed) << "the client never hung up on " << path;
    return found;
  }
  // A download started with an empty address would show up at the server as a request for its
  // root, which is how a fetch for a missing package is recognised.
  static bool AskedForTheRoot() {
    for (const auto& entry : server_->Log()) {
      if (entry.value("path", "") == "/") return true;
    }
    return false;
  }
};

// ---- replies read into memory

struct EndlessCase {
  const char* name;
  const char* endpoint;
  // The log is searched by this path, while the rule is matched by the endpoint name above; both
  // must mean the same request.
  const char* path;
  json action;
  bool launch;  // the applet information; else the base library
};

class EndlessReplies : public ServerBoundsTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessReplies, AreCutAndFailAsServerDataErrors) {
  const EndlessCase& c = GetParam();
  // The applet is properly published before the rule is set, so the rule is the one thing that can
  // make the launch fail.
  Publish({{"packages", {{{"name", "__APP__"}, {"text", "main"}}}}});
  server_->Rule({{"endpoint", c.endpoint}}, c.action);
  if (c.launch) {
    Launch();
  } else {
    AwaitOutcome(&VeltorOpenApi::DownloadBaseLibraryDone,
                 [this] { api_->GetBaseLibrary(Config().domain_md5_, QString(), false); });
  }
  ExpectFailure(util::kExtraErrorLaunch, kServerData);
  // The default makes a log entry without "sent" fail: the check becomes 64 MiB < 64 MiB, which is
  // false.
  EXPECT_LT(HungUp(c.path).value("sent", kCutBefore), kCutBefore);
}

// The bodies open a JSON value and leave it unfinished. The second case also declares 1 << 30
// bytes, 1073741824, sixteen times the 64 MiB mark, so trusting the declared length would fail the
// check.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndlessReplies,
    ::testing::Values(
        EndlessCase{"AppletInformationWithoutEnd", "gray-release", "/api/v1/zeb/runtime/gray-release/app",
                    {{"endless", true}, {"body", "[0,"}}, true},
        EndlessCase{"AppletInformationDeclaringAGigabyte", "gray-release", "/api/v1/zeb/runtime/gray-release/app",
                    {{"endless", true}, {"body", "{\"a\":"}, {"content_length", int64_t(1) << 30}}, true},
        EndlessCase{"BaseLibraryAnswerWithoutEnd", "latest-basic-pack", "/api/v1/zeb/runtime/latest-basic-pack",
                    {{"endless", true}, {"body", "{\"data\":"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- packages

struct PackageCase {
  const char* name;
  bool packed;
  json action;  // the package's reply
};

class PackageDownloads : public ServerBoundsTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageDownloads, StopAtTheirBoundAndLeaveNothing) {
  const PackageCase& c = GetParam();
  const json reply = Publish({{"packages", {{{"name", "__APP__"}, {"text", "main"}, {"packed", c.packed}}}}});
  const json& source = reply["data"]["customData"]["sourceFile"][0];
  // A packed package is fetched from a different address than a plain one. The rule has to sit on
  // the address the client will really use, or the download would simply succeed.
  const std::string path = c.packed ? source["vkpkgUrl"] : source["url"];
  server_->Rule({{"path", path}}, c.action);
  // Far below the 64 MiB mark, so a download cut at 4 MiB stays under it even with the socket
  // buffers counted in.
  api_->SetPackageLimit(4 * kMiB);
  Launch();
  ExpectFailure(util::kExtraErrorLaunch, kTooLarge);
  EXPECT_LT(HungUp(path).value("sent", kCutBefore), kCutBefore);
  // The rule replaced only the package transfer, so the published reply still gives the path the
  // client would have stored to.
  const QString target = MainPackage(reply);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(LeftoversBeside(target));
}

// "PackedWithoutEnd" sends bytes that are no zstd stream and still expects the same record as the
// plain package. The last case declares 1 GiB against the limit of 4 MiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageDownloads,
    ::testing::Values(PackageCase{"ZipWithoutEnd", false, {{"endless", true}, {"body", "zip bytes "}}},
                      PackageCase{"PackedWithoutEnd", true, {{"endless", true}, {"body", "not zstd "}}},
                      PackageCase{"DeclaringMoreThanThePackageLimit", false,
                                  {{"endless", true}, {"body", "z"}, {"content_length", int64_t(1) << 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A package of a few kilobytes with a quarter gigabyte of zeros behind its last entry, the
// digest published for exactly those bytes: stopped just past what its index declares.
TEST_F(ServerBoundsTest, APackageThatExpandsPastItsIndexIsStoppedAndLeavesNothing) {
  const std::string package = veltor_test::OneFilePackage(std::string(3000, 'p'));
  struct Row {
    const char* name;
    int64_t zeros;
    bool stored;
  };
  // The first row is the control: the same package without zeros must be stored, which shows that
  // the second is refused for what follows it and not for how it was built.
  for (const Row& row : {Row{"the package alone", 0, true}, Row{"with zeros behind it", 256 * kMiB, false}}) {
    SCOPED_TRACE(row.name);
    // The first row leaves a stored package behind, and the second asserts that there is none at
    // the same path.
    QDir(util::PathUtil::DataRoot() + "/" + Config().domain_md5_).removeRecursively();
    const QByteArray compressed = QByteArray::fromStdString(veltor_test::CompressWithZeros(package, uint64_t(row.zeros)));
    // 256 MiB of zeros shrink to less than 1 MiB, so the transfer itself stays small and the stop
    // has to come while expanding.
    ASSERT_LT(compressed.size(), 1 * kMiB);
    const json reply = Publish({{"packages",
                                 {{{"name", "__APP__"},
                                   {"data_b64", compressed.toBase64().toStdString()},
                                   {"packed", true},
                                   {"precompressed", true}}}}});
    Launch();
    const QString target = MainPackage(reply);
    if (row.stored) {
      ASSERT_EQ(done_->count(), 1) << Failure().message.toStdString();
      // The file on disk is compared with the uncompressed package, as a packed download is stored
      // expanded.
      EXPECT_EQ(ReadFile(target), QByteArray::fromStdString(package));
    } else {
      ExpectFailure(util::kExtraErrorLaunch, kTooLarge);
      EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_FALSE(LeftoversBeside(target));
  }
}

// ---- answers that name no package

struct EmptyAnswerCase {
  const char* name;
  const char* endpoint;
  json action;
  bool launch;
  // Differs by road: an unusable base library answer is a server data error, an applet without a
  // source is a missing main package.
  util::ErrorCode expected;
};

class EmptyAnswers : public ServerBoundsTest, public ::testing::WithParamInterface<EmptyAnswerCase> {};

TEST_P(EmptyAnswers, FailBeforeAnythingIsFetchedForThem) {
  const EmptyAnswerCase& c = GetParam();
  Publish({{"packages", {{{"name", "__APP__"}, {"text", "main"}}}}});
  server_->Rule({{"endpoint", c.endpoint}}, c.action);
  if (c.launch) {
    Launch();
  } else {
    AwaitOutcome(&VeltorOpenApi::DownloadBaseLibraryDone,
                 [this] { api_->GetBaseLibrary(Config().domain_md5_, QString(), false); });
  }
  ExpectFailure(util::kExtraErrorLaunch, c.expected);
  // The right record alone would not prove that nothing was fetched first, so the log is checked
  // too and printed on failure.
  EXPECT_FALSE(AskedForTheRoot()) << server_->Log().dump();
}

// The answer is a success and its source list is not empty, but the one entry has neither name nor
// address. json::array is spelled out because braces around a single object may be taken as the
// object itself.
const json kAppletWithoutSource = {{"errcode", "OK"},
                                   {"hashcode", "h1"},
                                   {"data",
                                    {{"appId", "app1"},
                                     {"name", "n"},
                                     {"version", "1.0.0"},
                                     {"customData", {{"sourceFile", json::array({json::object()})}}}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyAnswers,
    ::testing::Values(
        EmptyAnswerCase{"BaseLibraryAnswerThatIsNoJson", "latest-basic-pack",
                        {{"body", "<html>maintenance</html>"}, {"content_type", "text/html"}}, false, kServerData},
        EmptyAnswerCase{"BaseLibraryAnswerWithoutAPackage", "latest-basic-pack",
                        {{"json", {{"errcode", "OK"}, {"data", {{"version", "3.0.0"}, {"desc", ""}}}}}}, false,
                        kServerData},
        EmptyAnswerCase{"AppletAnswerWithoutAPackage", "gray-release", {{"json", kAppletWithoutSource}}, true,
                        kMainMissing}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what a failure record says

struct TransferFaultCase {
  const char* name;
  json action;
  int transfer_timeout_ms;  // 0: the client's own
};

class TransferFaults : public ServerBoundsTest, public ::testing::WithParamInterface<TransferFaultCase> {};

TEST_P(TransferFaults, GiveTheServiceUnavailableTextsNeverTheNetworkLayers) {
  const TransferFaultCase& c = GetParam();
  server_->Rule({{"endpoint", "latest-basic-pack"}}, c.action);
  // Only the hanging case shortens the time-out; the other faults end the transfer by themselves.
  if (c.transfer_timeout_ms > 0) api_->SetTransferTimeout(c.transfer_timeout_ms);
  AwaitOutcome(&VeltorOpenApi::DownloadBaseLibraryDone,
               [this] { api_->GetBaseLibrary(Config().domain_md5_, QString(), false); });
  ExpectFailure(util::kExtraErrorLaunch, kUnavailable);
  const util::ErrorCode record = Failure();
  // Guards the texts independently of kUnavailable: "sign=" would come from the signed query, the
  // address from the request's host and "closed" from Qt's own error text.
  for (const QString& text : {record.title, record.message}) {
    EXPECT_FALSE(text.contains("sign=") || text.contains("127.0.0.1") || text.contains("closed", Qt::CaseInsensitive))
        << text.toStdString();
  }
}

// "AnswerCutShort" counts as a failed transfer, unlike the complete but unreadable page in
// EmptyAnswers, which is a server data error.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferFaults,
    ::testing::Values(TransferFaultCase{"ConnectionDropped", {{"drop", true}}, 0},
                      TransferFaultCase{"BadGatewayPage", {{"status", 502}, {"body", "<html>bad gateway</html>"}}, 0},
                      TransferFaultCase{"AnswerCutShort", {{"json", {{"data", "x"}}}, {"truncate", 3}}, 0},
                      TransferFaultCase{"NoAnswer", {{"hang", true}}, 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
