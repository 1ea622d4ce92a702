// The server client's request frame against the stand-in platform server: signatures,
// common headers of every endpoint, error records, proxy settings and TLS.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "app/path_util.h"
#include "open_api_fixture.h"

namespace com::quandrel::veltor::api::api_test {
namespace {

using FrameTest = OpenApiFixture;

// These tests send requests through VeltorOpenApi and judge them from both ends: by what the
// server logged (verdict, headers, query and body) and by what the client reported through a
// callback or signal. Configuration and server rules are set before the request goes out, because
// they decide how it is signed and answered. Tables of cases drive the checks of headers, error
// records, hanging requests and proxies. The proxy and TLS tests build a client of their own after
// changing the configuration instead of using the fixture's.
TEST_F(FrameTest, SignatureCoversTheParametersInKeyOrderThenTheSecret) {
  // Listed with "uuid" first on purpose: the expected text below has it last, after sdkPlat,
  // sdkVer and timestamp, with the secret appended outside that order.
  const RequestParams params{{"uuid", "u-1"}, {"timestamp", "1700000000"}, {"sdkVer", "1.7.3"}, {"sdkPlat", "win"}};
  const QString text = "sdkPlat=win&sdkVer=1.7.3&timestamp=1700000000&uuid=u-1&secret=test-secret";
  const QString other = "sdkPlat=win&sdkVer=1.7.3&timestamp=1700000000&uuid=u-1&secret=S2";

  const QByteArray sm3 = api_->Sign(params, {});
  EXPECT_EQ(sm3, VeltorOpenApi::SmDigest(text).toUpper().toLatin1());
  // A 256-bit digest written in hexadecimal gives 64 digits; MD5 would give 32.
  EXPECT_EQ(sm3.size(), 64);
  EXPECT_EQ(sm3, sm3.toUpper());
  // A secret in the second argument replaces the configured one at the end of the text; it does
  // not become a further parameter.
  EXPECT_EQ(api_->Sign(params, {{"secret", "S2"}}), VeltorOpenApi::SmDigest(other).toUpper().toLatin1());

  // Changed on a client that already exists, so the digest type has to be read at each signing.
  // The signed text stays the same, only the digest over it differs.
  Config().encryption_type_ = 0;
  EXPECT_EQ(api_->Sign(params, {}), QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// One row per endpoint that these tests can reach without stored applets: the server
// recomputes each signature and checks the query order, timestamps and uuids; the test
// checks the headers the server saw.
struct EndpointCase {
  const char* name;
  const char* endpoint;
  // Gets the server's address and a local file besides the client, since some rows need one or the
  // other; the rest ignore them.
  std::function<void(VeltorOpenApi&, const QString& server_url, const QString& file)> send;
  bool common_headers = true;     // the full common set, else the upload's two
  const char* sdk_key = "test-sdk-key";  // nullptr: the header must be absent
};

// One endpoint row combined with one digest type, 1 for SM and 0 for MD5.
struct HeaderCase {
  EndpointCase endpoint;
  int encryption_type;
};

class HeaderTable : public OpenApiFixture, public ::testing::WithParamInterface<HeaderCase> {
 protected:
  void SetUp() override {
    OpenApiFixture::SetUp();
    // A fatal assertion, because the file written next needs the directory. The directory and the
    // file go when the test object is destroyed.
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath("shot.png");
    // Begins with the eight-byte PNG signature, so the content agrees with the file's suffix.
    WriteFile(file_, "\x89PNG\r\n\x1a\n0000");
  }
  QTemporaryDir dir_;
  QString file_;
};

// The header tests judge a request by the server's log, so the answers handed to callbacks are
// dropped.
void Ignore(const json&) {}

// "AppletList" brings its own key and secret in the query and must be announced and signed with
// those, not with the configured pair. "UploadOld" has a null key because it must carry neither
// the key nor the encryption header.
const EndpointCase kEndpoints[] = {
    {"Search", "search", [](VeltorOpenApi& api, const QString&, const QString&) { api.SearchApp("a+b c&d=e%", Ignore); }},
    {"AppletList", "applet-list",
     [](VeltorOpenApi& api, const QString& url, const QString&) {
       AppletListParams query;
       query.domain = url;
       query.appKey = "other-key";
       query.secret = "other-secret";
       api.GetAppletList(query, Ignore);
     },
     true, "other-key"},
    {"DomainCrt", "domain-crt",
     [](VeltorOpenApi& api, const QString&, const QString&) { api.GetDomainCrt(QString::fromUtf8("组织 1")); }},
    {"Feedback", "feedback",
     [](VeltorOpenApi& api, const QString&, const QString&) { api.AddFeedback(FeedbackInfo{}, Ignore); }},
    {"Upload", "upload",
     [](VeltorOpenApi& api, const QString&, const QString& file) { api.UploadFile(file, "", Ignore); }, false},
    {"UploadOld", "upload-old",
     [](VeltorOpenApi& api, const QString&, const QString& file) { api.UploadFileOld(file, "n.png", Ignore); }, false,
     nullptr},
    {"DeviceReport", "device-report",
     [](VeltorOpenApi& api, const QString& url, const QString&) {
       api.SetPerformanceReportUrl(url);
       api.PublicReport();
     }},
};

TEST_P(HeaderTable, ServerAcceptsTheRequestWithItsHeaders) {
  const auto& c = GetParam();
  // The server has to know the second key pair before the "AppletList" row runs, as it recomputes
  // that signature with "other-secret". Storing it does no harm to the other rows.
  server_->Command({{"cmd", "store"}, {"sdk_key", "other-key"}, {"secret", "other-secret"}});
  Config().encryption_type_ = c.encryption_type;
  // The server signs with its own configuration's digest, as the runtime's is set here.
  server_->Command({{"cmd", "config"}, {"encryption", c.encryption_type == 1 ? "SM" : "MD5"}});
  c.endpoint.send(*api_, server_->Url(), file_);
  const auto entries = Requests(c.endpoint.endpoint, 1);
  // Fatal, so that a missing request ends the test before entries[0] is read from an empty list.
  ASSERT_EQ(entries.size(), 1u);
  const auto& entry = entries[0];
  EXPECT_EQ(entry["verdict"], "ok");
  const std::string encryption = c.encryption_type == 1 ? "SM" : "MD5";
  if (c.endpoint.sdk_key) {
    EXPECT_EQ(Header(entry, "zeb-sdk-key"), c.endpoint.sdk_key);
    EXPECT_EQ(Header(entry, "zeb-encryption-type"), encryption);
  } else {
    // Header() gives this marker for a header that was not sent, which keeps it apart from one
    // sent empty, such as the fingerprint expected further down.
    EXPECT_EQ(Header(entry, "zeb-sdk-key"), "<absent>");
    EXPECT_EQ(Header(entry, "zeb-encryption-type"), "<absent>");
  }
  if (c.endpoint.common_headers) {
    EXPECT_EQ(Header(entry, "accept"), "application/json");
    EXPECT_EQ(Header(entry, "content-type"), "application/json");
    EXPECT_EQ(Header(entry, "lang"), "zh");
    // The start configuration clears the fingerprint, and the header must be sent all the same,
    // with an empty value.
    EXPECT_EQ(Header(entry, "zeb-sdk-fingerprint"), "");
    EXPECT_EQ(Header(entry, "zeb-sdk-version"), "win_1.7.3");
  } else {
    // "content-type" is not in this list: nothing is claimed about it for the uploads.
    for (const char* name : {"accept", "lang", "zeb-sdk-fingerprint", "zeb-sdk-version"}) {
      EXPECT_EQ(Header(entry, name), "<absent>") << name;
    }
  }
}

// Crosses the seven endpoints with both digest types, fourteen cases in all. A new row in
// kEndpoints is covered for both without further work.
std::vector<HeaderCase> HeaderCases() {
  std::vector<HeaderCase> cases;
  for (const auto& endpoint : kEndpoints) {
    for (int type : {1, 0}) cases.push_back({endpoint, type});
  }
  return cases;
}

// The digest is part of the name, as in "SearchSm3" and "SearchMd5", because names within a suite
// must be unique.
INSTANTIATE_TEST_SUITE_P(Endpoints, HeaderTable, ::testing::ValuesIn(HeaderCases()), [](const auto& info) {
  return std::string(info.param.endpoint.name) + (info.param.encryption_type == 1 ? "Sm3" : "Md5");
});

TEST_F(FrameTest, QueryValuesReachTheServerAsSigned) {
  // "+", blanks, "&", "=" and "%" survive a server that decodes "+" as a blank.
  const QString text = QString::fromUtf8("a+b c&d=e%25 中");
  Await([&](auto cb) { api_->SearchApp(text, cb); });
  const auto entry = Requests("search").at(0);
  EXPECT_EQ(entry["verdict"], "ok");
  // The "%25" in the text must arrive as those three characters. Decoding once too often would
  // turn it into "%", and encoding once too often into "%2525".
  EXPECT_EQ(entry["query"][0], json::array({"searchText", text.toStdString()}));
}

TEST_F(FrameTest, PostBodyCarriesTheTimestampAsANumberBesidesUnsignedMembers) {
  // An empty list of domains is enough for a successful answer, which the done signal waited for
  // below depends on.
  server_->Command({{"cmd", "domain_crt"}, {"organId", ""}, {"domains", json::array()}});
  QSignalSpy done(api_.get(), &VeltorOpenApi::GetDomainCrtDone);
  api_->GetDomainCrt("");
  ASSERT_TRUE(done.wait(kWaitMs));
  const auto entry = Requests("domain-crt").at(0);
  EXPECT_EQ(entry["verdict"], "ok");  // signed over organId "" as well
  const auto& body = entry["json"];
  // Signing works on text, such as "1700000000" in the first test, while the body must carry the
  // same value as a JSON integer.
  EXPECT_TRUE(body["timestamp"].is_number_integer());
  EXPECT_EQ(body["organId"], "");
  EXPECT_EQ(body["validateDomainCrt"], json::object());
  EXPECT_EQ(body["confList"], json::array());
  EXPECT_EQ(body["exp"], json::object());
}

struct ErrorCase {
  const char* name;
  int status;
  const char* body;
  util::ErrorCode expected;  // a null message: the network layer's text
};

class ErrorMapping : public OpenApiFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorMapping, FailedReplyBecomesTheRecord) {
  const auto& c = GetParam();
  server_->Rule({{"endpoint", "domain-crt"}}, {{"status", c.status}, {"body", c.body}});
  // The spy is connected before the request starts, so the signal cannot be missed.
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(failed.wait(kWaitMs));
  // Certificates are no part of a launch, so their failure is reported as a side error;
  // HangingServer sees the same kind as the number 2.
  EXPECT_EQ(failed[0][0].value<util::ExtraErrorType>(), util::kExtraErrorSide);
  const auto record = FatalRecord(failed);
  EXPECT_EQ(record.name, c.expected.name);
  EXPECT_EQ(record.title, c.expected.title);
  EXPECT_EQ(record.code, c.expected.code);
  if (c.expected.message.isNull()) {
    EXPECT_FALSE(record.message.isEmpty());
  } else {
    EXPECT_EQ(record.message, c.expected.message);
  }
}

// A failure without a server's error answer: never the network layer's text.
const util::ErrorCode kUnavailableRecord{"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"),
                                         QString::fromUtf8("服务暂时不可用，请稍后重试"), "29999"};

// "TableRow" shows that a known errcode selects the client's own title, message and code 20000,
// while the server's "x" is dropped. The last four bodies hold no errcode at all, whether they are
// HTML, empty, an array or an empty object, and give the same record as a lost connection.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorMapping,
    ::testing::Values(
        ErrorCase{"TableRow", 400, R"({"errcode":"VZ_APP_ID_NOT_FOUND","error":"x"})",
                  {"VZ_APP_ID_NOT_FOUND", QString::fromUtf8("小程序打开失败"),
                   QString::fromUtf8("小程序不存在，请检查 AppID"), "20000"}},
        // The server's own code and text of a code the table lacks stay in the log: the
        // person sees the client's texts.
        ErrorCase{"UnknownCode", 500, R"({"errcode":"X1","error":"Y1"})",
                  {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"),
                   QString::fromUtf8("服务暂时不可用，请稍后重试"), "9000"}},
        ErrorCase{"Html", 502, "<html>bad gateway</html>", kUnavailableRecord},
        ErrorCase{"EmptyBody", 500, "", kUnavailableRecord},
        ErrorCase{"JsonArray", 500, "[]", kUnavailableRecord},
        ErrorCase{"EmptyObject", 500, "{}", kUnavailableRecord}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, ConnectionLostWithoutStatusIsTheServiceUnavailableRecord) {
  server_->Rule({{"endpoint", "domain-crt"}}, {{"drop", true}});
  QSignalSpy failed(api_.get(), &VeltorOpenApi::OpenApiFatalError);
  api_->GetDomainCrt("org");
  ASSERT_TRUE(failed.wait(kWaitMs));
  // The code is the one used for error replies without an errcode, so callers need not tell a
  // dropped connection from a bad gateway page.
  EXPECT_EQ(FatalRecord(failed).code, "29999");
  EXPECT_FALSE(FatalRecord(failed).message.isEmpty());
}

// A file of the test binary's own data root.
QString Scratch(const QString& name) { return util::PathUtil::DataRoot() + "/scratch/" + name; }

std::string ErrcodeOf(const json& answer) { return "errcode " + answer.value("errcode", std::string("<none>")); }

// A server that takes a request and never answers: every request of the client ends after
// its transfer time-out, the way a failed transfer of its kind ends, and is not sent again.
struct HangCase {
  const char* name;
  const char* endpoint;  // the request that hangs, by the server's endpoint name
  // Starts the request; the callback roads report their outcome through done.
  std::function<void(VeltorOpenApi&, const std::function<void(std::string)>& done)> start;
  // Every way of reporting is turned into one line of text, so a single comparison serves signals
  // and callbacks alike.
  std::string outcome;  // "fatal <kind> <code>" for the fatal-error signal
};

class HangingServer : public OpenApiFixture, public ::testing::WithParamInterface<HangCase> {};

TEST_P(HangingServer, EveryRequestEndsAfterTheTransferTimeOut) {
  const auto& c = GetParam();
  // The file is published and the upload's source is written for every row, so that a row can fail
  // only because its request hangs, not because something is missing.
  server_->Command({{"cmd", "file"}, {"path", "/files/hang.bin"}, {"text", "x"}});
  WriteFile(Scratch("upload.txt"), "upload");
  Config().app_id_ = "app1";
  server_->Rule({{"endpoint", c.endpoint}}, {{"hang", true}});
  // Must be shorter than kWaitMs, or the wait below would give up before the client does.
  api_->SetTransferTimeout(300);

  std::vector<std::string> outcomes;
  QObject receiver;  // goes before outcomes does
  QObject::connect(api_.get(), &VeltorOpenApi::OpenApiFatalError, &receiver,
                   [&](util::ExtraErrorType kind, const util::ErrorCode& e) {
                     // The kind is written as its number: "fatal 0 29999" is a launch failure,
                     // "fatal 2 29999" a side error.
                     outcomes.push_back("fatal " + std::to_string(static_cast<int>(kind)) + " " + e.code.toStdString());
                   });
  // The privacy request ends in its ordinary signal with an empty text when it fails, so without
  // this connection its row would never see an outcome.
  QObject::connect(api_.get(), &VeltorOpenApi::GetAppletPrivacyDone, &receiver,
                   [&](const QString& text) { outcomes.push_back("privacy '" + text.toStdString() + "'"); });
  c.start(*api_, [&](std::string text) { outcomes.push_back(std::move(text)); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, kWaitMs));
  // Comparing the whole list also catches a request that has reported twice by now, for example by
  // signal and by callback.
  EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
  // One logged request shows that the client did not send it again after the time-out.
  EXPECT_EQ(Requests(c.endpoint).size(), 1u);
}

// The callback rows capture done by copy. The function object passed to start is a temporary that
// is gone when start returns, while the answer comes later, during the wait. A failed search
// yields JSON null, hence "null", whereas feedback and upload yield an object with an errcode.
const HangCase kHangCases[] = {
    {"BaseLibraryVersion", "latest-basic-pack",
     [](VeltorOpenApi& api, const auto&) { api.GetBaseLibrary("hash", "", false); }, "fatal 0 29999"},
    {"AppletInformation", "gray-release",
     [](VeltorOpenApi& api, const auto&) {
       domain::Applet applet;
       applet.appId = "app1";
       api.GetAppletInfo(applet, false);
     },
     "fatal 0 29999"},
    {"Certificates", "domain-crt", [](VeltorOpenApi& api, const auto&) { api.GetDomainCrt("org"); },
     "fatal 2 29999"},
    {"ReportConfiguration", "report-config", [](VeltorOpenApi& api, const auto&) { api.GetReportConfig(); },
     "fatal 2 29999"},
    {"UsageUpload", "apm",
     [](VeltorOpenApi& api, const auto& done) {
       api.ReportApm(json::object(), [done](bool sent) { done(sent ? "sent" : "not sent"); });
     },
     "not sent"},
    {"Search", "search",
     [](VeltorOpenApi& api, const auto& done) { api.SearchApp("x", [done](const json& v) { done(v.dump()); }); },
     "null"},
    {"Feedback", "feedback",
     [](VeltorOpenApi& api, const auto& done) {
       api.AddFeedback(FeedbackInfo{}, [done](const json& v) { done(ErrcodeOf(v)); });
     },
     "errcode VZ_SERVICE_EXCEPTION"},
    {"Upload", "upload",
     [](VeltorOpenApi& api, const auto& done) {
       api.UploadFile(Scratch("upload.txt"), "u.txt", [done](const json& v) { done(ErrcodeOf(v)); });
     },
     "errcode VZ_SERVICE_EXCEPTION"},
    {"PrivacySetting", "privacy-setting", [](VeltorOpenApi& api, const auto&) { api.GetAppletPrivacy(); },
     "privacy ''"},
    {"FileDownload", "file",
     [](VeltorOpenApi& api, const auto& done) {
       api.Download("/files/hang.bin", Scratch("hang.bin"),
                    [done](bool stored) { done(stored ? "stored" : "not stored"); });
     },
     "not stored"},
};

INSTANTIATE_TEST_SUITE_P(Requests, HangingServer, ::testing::ValuesIn(kHangCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The proxy is fixed when the client is built; a request to a host that only the proxy can
// reach shows that the proxy is in force.
struct ProxyCase {
  const char* name;
  const char* type;
  // Without the settings the proxy type is named but its host and port are not.
  bool with_settings;
  bool through_proxy;  // the request names an unreachable host
  bool reaches_server;
};

class ProxySettings : public OpenApiFixture, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxySettings, DecideTheRoadOfEveryRequest) {
  const auto& c = GetParam();
  Config().settings_["net_proxy"] = c.type;
  if (c.with_settings) {
    Config().settings_["net_proxy_settings"] =
        json{{"host_name", "127.0.0.1"}, {"port", server_->Port()}, {"user", "u"}, {"password", "p"}}.dump();
  }
  // Names under ".invalid" are reserved and never resolve, so an answer can only have come through
  // the proxy.
  if (c.through_proxy) Config().domain_ = "http://platform.invalid";
  // A new client is needed here: the fixture's was built before these settings were made and would
  // keep its old proxy.
  VeltorOpenApi api;
  const auto result = Await([&](auto cb) { api.SearchApp("x", cb); });
  // A search that fails hands null to its callback and one that succeeds an object, so the type of
  // the answer tells whether the server was reached.
  EXPECT_EQ(result.is_object(), c.reaches_server) << result.dump();
}

// "HttpProxyWithoutHost" addresses the reachable server and still must fail: the client does not
// fall back to a direct connection when the proxy's host is missing.
INSTANTIATE_TEST_SUITE_P(Cases, ProxySettings,
                         ::testing::Values(ProxyCase{"HttpProxy", "HttpProxy", true, true, true},
                                           ProxyCase{"HttpProxyWithoutHost", "HttpProxy", false, false, false},
                                           ProxyCase{"LowerCaseNameIsNoProxyType", "httpproxy", true, false, true},
                                           ProxyCase{"NoProxy", "NoProxy", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses no fixture, because the server has to be started with its own "--tls" argument.
TEST(FrameTls, SelfSignedServerIsRefused) {
  test::FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--tls"})) << server.Error().toStdString();
  // Set before the client is built and written to the shared configuration, so it stays in force
  // after this test.
  service::VelTorService::GetInstance().GetConfig().domain_ = server.Url();
  VeltorOpenApi api;
  QSignalSpy failed(&api, &VeltorOpenApi::OpenApiFatalError);
  api.GetDomainCrt("org");
  ASSERT_TRUE(failed.wait(kWaitMs));
  EXPECT_EQ(failed[0][1].value<util::ErrorCode>().code, "29999");
  // The handshake failure is the first entry in the log, so no request had reached the server
  // before the client refused the certificate.
  EXPECT_EQ(server.Log(0, 1).at(0)["event"], "tls_handshake_failed");
}

}  // namespace
}  // namespace com::quandrel::veltor::api::api_test
