// The server client's request frame and its simpler endpoints against the stand-in
// platform server, which checks every signature and header itself.
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "fake_platform_server.h"

namespace com::quandrel::veltor::api {
namespace {

using nlohmann::json;
using test::FakePlatformServer;

class OpenApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start()) << server_.Error().toStdString();
    Configure(server_.Url(), 1);
    api_ = std::make_unique<VeltorOpenApi>();
  }

  static void Configure(const QString& domain, int encryption_type) {
    auto& config = service::VelTorService::GetInstance().GetConfig();
    config.domain_ = domain;
    config.sdk_key_ = "test-sdk-key";
    config.secret_ = "test-secret";
    config.encryption_type_ = encryption_type;
  }

  // Waits for the one callback a request promises.
  static json Await(const std::function<void(VeltorOpenApi::JsonCallback)>& request) {
    json result = "never called";
    int calls = 0;
    QEventLoop loop;
    request([&](const json& value) {
      result = value;
      ++calls;
      loop.quit();
    });
    if (calls == 0) loop.exec();
    EXPECT_EQ(calls, 1);
    return result;
  }

  FakePlatformServer server_;
  std::unique_ptr<VeltorOpenApi> api_;
};

std::string Header(const json& entry, const std::string& name) {
  for (const auto& kv : entry["headers"]) {
    if (QString::fromStdString(kv[0]).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) return kv[1];
  }
  return "<absent>";
}

TEST_F(OpenApiTest, SignsTheWorkedExampleInKeyOrderWithTheSecretLast) {
  service::VelTorService::GetInstance().GetConfig().encryption_type_ = 0;
  const RequestParams params{{"uuid", "u-1"}, {"timestamp", "1700000000"}, {"sdkVer", "1.7.3"}, {"sdkPlat", "win"}};
  const QByteArray text = "sdkPlat=win&sdkVer=1.7.3&timestamp=1700000000&uuid=u-1&secret=test-secret";
  EXPECT_EQ(api_->Sign(params, {}), QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
  const QByteArray other = "sdkPlat=win&sdkVer=1.7.3&timestamp=1700000000&uuid=u-1&secret=S2";
  EXPECT_EQ(api_->Sign(params, {{"secret", "S2"}}), QCryptographicHash::hash(other, QCryptographicHash::Md5).toHex().toUpper());
}

struct FrameCase {
  const char* name;
  int encryption_type;
  const char* encryption_header;
};

class OpenApiFrame : public OpenApiTest, public ::testing::WithParamInterface<FrameCase> {};

// The server recomputes each signature; the verdict and the headers it logged are the check.
TEST_P(OpenApiFrame, GetAndPostAreAcceptedWithTheCommonHeaders) {
  service::VelTorService::GetInstance().GetConfig().encryption_type_ = GetParam().encryption_type;
  Await([&](auto cb) { api_->SearchApp("a+b c&d=e", cb); });
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  server_.Command({{"cmd", "domain_crt"}, {"organId", "org 1"}, {"domains", json::array()}});
  api_->GetDomainCrt("org 1");
  ASSERT_TRUE(done.wait(20000));

  for (const char* endpoint : {"search", "domain-crt"}) {
    const auto entries = server_.Requests(endpoint);
    ASSERT_EQ(entries.size(), 1u) << endpoint;
    const auto& entry = entries[0];
    EXPECT_EQ(entry["verdict"], "ok") << endpoint;
    EXPECT_EQ(Header(entry, "zeb-encryption-type"), GetParam().encryption_header);
    EXPECT_EQ(Header(entry, "zeb-sdk-key"), "test-sdk-key");
    EXPECT_EQ(Header(entry, "zeb-sdk-fingerprint"), "");
    EXPECT_EQ(Header(entry, "zeb-sdk-version"), "win_1.7.3");
    EXPECT_EQ(Header(entry, "accept"), "application/json");
  }
  // "+" and the query's own delimiters reach the server as the text that was signed.
  EXPECT_EQ(server_.Requests("search")[0]["query"][0][1], "a+b c&d=e");
  const auto body = server_.Requests("domain-crt")[0]["json"];
  EXPECT_TRUE(body["timestamp"].is_number_integer());
  EXPECT_EQ(body["validateDomainCrt"], json::object());
  EXPECT_EQ(body["confList"], json::array());
  EXPECT_EQ(body["exp"], json::object());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenApiFrame,
                         ::testing::Values(FrameCase{"Sm3", 1, "SM"}, FrameCase{"Md5", 0, "MD5"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  int status;
  const char* body;
  util::ErrorCode expected;
};

class OpenApiErrorMapping : public OpenApiTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OpenApiErrorMapping, FailedReplyBecomesTheRecord) {
  const auto& c = GetParam();
  server_.Rule({{"endpoint", "domain-crt"}}, {{"status", c.status}, {"body", c.body}});
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(failed.wait(20000));
  EXPECT_EQ(failed[0][0].value<util::ExtraErrorType>(), util::kExtraErrorSide);
  const auto record = failed[0][1].value<util::ErrorCode>();
  EXPECT_EQ(record.name, c.expected.name);
  EXPECT_EQ(record.title, c.expected.title);
  EXPECT_EQ(record.code, c.expected.code);
  if (!c.expected.message.isNull()) {
    EXPECT_EQ(record.message, c.expected.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenApiErrorMapping,
    ::testing::Values(
        ErrorCase{"TableRow", 400, R"({"errcode":"VZ_APP_ID_NOT_FOUND","error":"x"})",
                  {"VZ_APP_ID_NOT_FOUND", QString::fromUtf8("小程序打开失败"), QString(), "20000"}},
        ErrorCase{"UnknownCode", 500, R"({"errcode":"X1","error":"Y1"})", {"DESKTOP_SDK_EXCEPTION", "X1", "Y1", "9000"}},
        ErrorCase{"Html", 502, "<html>bad gateway</html>",
                  {"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), QString(), "29999"}},
        ErrorCase{"EmptyBody", 500, "", {"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), QString(), "29999"}},
        ErrorCase{"JsonArray", 500, "[]", {"", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenApiTest, UnreadableCertificateListFailsClosed) {
  server_.Command({{"cmd", "domain_crt"}, {"organId", "org"}, {"data", "not sealed at all"}});
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(failed.wait(20000));
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(failed[0][1].value<util::ErrorCode>().code, "29999");
}

TEST_F(OpenApiTest, CertificateListCarriesTheRequestedGroup) {
  server_.Command({{"cmd", "domain_crt"},
                   {"organId", "org"},
                   {"domains", json::array({json{{"domain", "a.test"}, {"crt", "c1"}, {"expired", "1"}},
                                            json{{"domain", "b.test"}, {"crt", "c2"}, {"group_id", "other"}}})}});
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(done.wait(20000));
  const auto crts = done[0][1].value<DomainCrtList>();
  ASSERT_EQ(crts.size(), 2u);
  EXPECT_TRUE(crts[0].expired);
  EXPECT_FALSE(crts[1].expired);
  EXPECT_EQ(crts[1].group_id, "org");
}

TEST_F(OpenApiTest, AppletListSignsWithTheAskingStore) {
  server_.Command({{"cmd", "store"}, {"sdk_key", "other-key"}, {"secret", "other-secret"}});
  service::VelTorService::GetInstance().GetConfig().domain_ = "http://127.0.0.1:1";  // the list ignores it
  AppletListParams query;
  query.domain = server_.Url();
  query.appKey = "other-key";
  query.secret = "other-secret";
  query.containForbidden = false;
  const auto data = Await([&](auto cb) { api_->GetAppletList(query, cb); });
  EXPECT_TRUE(data.is_object());
  const auto entry = server_.Requests("applet-list").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  EXPECT_EQ(Header(entry, "zeb-sdk-key"), "other-key");
  EXPECT_EQ(entry["query"][2], json::array({"isForbiddden", "false"}));

  server_.Rule({{"endpoint", "applet-list"}}, {{"json", {{"errcode", "VZ_APP_ID_NOT_FOUND"}, {"error", "e"}}}});
  EXPECT_EQ(Await([&](auto cb) { api_->GetAppletList(query, cb); }), json({{"error", "VZ_APP_ID_NOT_FOUND"}}));
}

TEST_F(OpenApiTest, FeedbackUsesTheApiKeyFormAndPassesErrorsThrough) {
  FeedbackInfo info;
  info.screenShot = QStringList{"a", "b", "c"};
  EXPECT_EQ(Await([&](auto cb) { api_->AddFeedback(info, cb); })["errcode"], "OK");
  const auto entry = server_.Requests("feedback").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  EXPECT_EQ(entry["json"]["screenShot"], "a,b,c");

  server_.Rule({{"endpoint", "feedback"}}, {{"status", 500}, {"json", {{"errcode", "X"}, {"error", "Y"}}}}, 1);
  EXPECT_EQ(Await([&](auto cb) { api_->AddFeedback(info, cb); }), json({{"errcode", "X"}, {"error", "Y"}}));
  server_.Rule({{"endpoint", "feedback"}}, {{"status", 500}, {"body", "<html/>"}}, 1);
  EXPECT_EQ(Await([&](auto cb) { api_->AddFeedback(info, cb); })["errcode"], "VZ_SERVICE_EXCEPTION");
}

TEST_F(OpenApiTest, UploadFallsBackToTheOldEndpointOnceOn404) {
  QTemporaryDir dir;
  QFile file(dir.filePath("shot.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\x89PNG\r\n\x1a\n0000");
  file.close();
  server_.Command({{"cmd", "state"}, {"key", "upload_path"}, {"value", "a/b/c123"}});
  const auto first = Await([&](auto cb) { api_->UploadFile(file.fileName(), "", cb); });
  EXPECT_EQ(first["data"]["netdiskID"], "c123");
  EXPECT_EQ(server_.Requests("upload").at(0)["verdict"], "ok");

  server_.Rule({{"endpoint", "upload"}}, {{"status", 404}, {"body", ""}}, 1);
  server_.Command({{"cmd", "state"}, {"key", "netdisk_id"}, {"value", "old-9"}});
  const auto second = Await([&](auto cb) { api_->UploadFile(file.fileName(), "named.png", cb); });
  EXPECT_EQ(second["data"]["netdiskID"], "old-9");
  const auto old = server_.Requests("upload-old").at(0);
  EXPECT_EQ(old["verdict"], "ok");
  EXPECT_EQ(Header(old, "file-name"), "named.png");
}

TEST(OpenApiTls, SelfSignedServerIsRefused) {
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--tls"})) << server.Error().toStdString();
  service::VelTorService::GetInstance().GetConfig().domain_ = server.Url();
  VeltorOpenApi api;
  json result = "never";
  QEventLoop loop;
  api.SearchApp("x", [&](const json& value) {
    result = value;
    loop.quit();
  });
  loop.exec();
  EXPECT_TRUE(result.is_null());
  EXPECT_EQ(server.Log(0, 1).at(0)["event"], "tls_handshake_failed");
}

}  // namespace
}  // namespace com::quandrel::veltor::api
