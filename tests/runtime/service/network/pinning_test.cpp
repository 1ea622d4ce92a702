// Certificate pinning: the lists come from the stand-in platform server through the server
// client, the check runs against the loopback HTTPS peers presenting leaf A or B, and a group
// of an applet that asks for pinning fails closed without its list.
#include <QDir>
#include <QDirIterator>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "fake_platform_server.h"
#include "network_test_env.h"
#include "service/domain_crt_service.h"
#include "service/request_service.h"

namespace com::quandrel::veltor::test {
namespace {

using service::DomainCrtService;
using service::RequestService;

// Initialised before main, which registers the environment in time: GoogleTest wants that done
// before RUN_ALL_TESTS.
NetworkTestEnv& env = NetworkTestEnv::Get();

// The platform server and its client are shared by the suite, while the group, the event list and
// the connection mark are renewed for each test. Lists of pins arrive through the same signals as
// in the program, so a test steers the service by what the server publishes.
class PinningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new FakePlatformServer;
    ASSERT_TRUE(server_->Start()) << server_->Error().toStdString();
    auto& config = service::VelTorService::GetInstance().GetConfig();
    config.domain_ = server_->Url();
    config.api_path_ = QString::fromLatin1(service::BootConfigFields::kApiPath);
    config.sdk_key_ = "test-sdk-key";
    config.secret_ = "test-secret";
    config.encryption_type_ = 1;
    api_ = new api::VeltorOpenApi;
    // What the lifecycle's certificate handler wires up.
    auto& crts = DomainCrtService::GetInstance();
    // Without these two connections a fetched list would never reach the service, and PublishPins
    // would wait in vain.
    QObject::connect(api_, &api::VeltorOpenApi::GetDomainCrtDone, &crts, &DomainCrtService::OnGetDomainCrtDone);
    QObject::connect(api_, &api::VeltorOpenApi::GetDomainCrtFailed, &crts, &DomainCrtService::OnGetDomainCrtFailed);
  }
  static void TearDownTestSuite() {
    // Both go while the application object still lives, since the global environment is torn down
    // after the suites.
    delete api_;
    delete server_;
  }

  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    // Drops rules a previous test left behind, so that a forced failure does not reach into this
    // one.
    server_->ClearRules();
    // Every test has a group of its own: lists live as long as the process.
    group_ = QStringLiteral("vtgroup-%1").arg(++group_count_);
    // Marks where this test's connections begin. Connections kept open by earlier tests have lower
    // numbers, and BytesIn leaves them out.
    first_connection_ = env.peer().Log()["next_conn"];
    SetApplet(false);
  }
  // One test shortens the wait for the list; the next must find the default again.
  void TearDown() override { DomainCrtService::GetInstance().SetListWaitMs(DomainCrtService::kListWaitMs); }

  // Upload is called with neither a group nor an applet, so the applet in the runtime context has
  // to carry this test's group.
  void SetApplet(bool need_crt) {
    auto& applet = service::VelTorService::GetInstance().applet_;
    applet.groupId = group_;
    applet.needCrt = need_crt;
  }
  // The certificate as Base64 of its DER form, or JSON null when the file cannot be read.
  static json Leaf(const char* name) {
    const auto certs = QSslCertificate::fromPath(env.peer().CertPath(name));
    return certs.isEmpty() ? json() : json(certs[0].toDer().toBase64().toStdString());
  }
  // Publishes the list on the platform server and fetches it as the lifecycle would.
  void PublishPins(const json& domains) {
    server_->Command({{"cmd", "domain_crt"}, {"organId", group_.toStdString()}, {"domains", domains}});
    // The fetch only starts here; the list arrives later as a signal, so the helper returns after
    // the service itself reports it for this group.
    api_->GetDomainCrt(group_);
    ASSERT_TRUE(WaitUntil([this] { return DomainCrtService::GetInstance().HasList(group_); }));
  }
  void PinLocalhostTo(const char* leaf) {
    PublishPins(json::array({json{{"domain", "localhost"}, {"crt_der_b64", Leaf(leaf)}, {"expired", false}}}));
  }

  // Does not wait, so a test can look at a task that is still held back or abort it. The recorder
  // must be kept until its answer has been read.
  std::unique_ptr<CallRecorder> StartRequest(const QString& url, const json& extra = json::object()) {
    auto call = std::make_unique<CallRecorder>(&env.page());
    json params = extra;
    params["url"] = url.toStdString();
    RequestService::GetInstance().Request(params, group_, call->Callbacks());
    return call;
  }
  std::unique_ptr<CallRecorder> Request(const QString& url) {
    auto call = StartRequest(url);
    EXPECT_TRUE(call->Wait());
    // A reply stays a child of the manager until it is deleted, which may be after the callback.
    // Waiting until none is left keeps the tail of one request out of what the next one records.
    EXPECT_TRUE(WaitUntil([] { return RequestService::GetInstance().manager()->findChildren<QNetworkReply*>().isEmpty(); }));
    return call;
  }
  static QString Https(const char* server, const QString& path, const QString& host = "localhost") {
    return env.peer().Url(server, path, host);
  }
  // Bytes the peer received on the connections of a server that this test opened, once
  // they have closed.
  int BytesIn(const std::string& server) const {
    int bytes = 0;
    const json log = env.peer().Log(server, 0, first_connection_);
    for (const auto& connection : log["connections"]) {
      // Filters by server and connection number again, so the sum does not depend on how narrowly
      // the peer has filtered its log.
      if (connection["server"] == server && connection["conn"] >= first_connection_) {
        bytes += connection["bytes_in"].get<int>();
      }
    }
    return bytes;
  }

  static FakePlatformServer* server_;
  static api::VeltorOpenApi* api_;
  static int group_count_;
  QString group_;
  int first_connection_ = 0;
};

FakePlatformServer* PinningTest::server_ = nullptr;
api::VeltorOpenApi* PinningTest::api_ = nullptr;
int PinningTest::group_count_ = 0;

// Hands lists straight to the service's slot, so the decision is tested without a connection: the
// certificate is passed in as the one a server would have presented.
TEST_F(PinningTest, CheckTable) {
  auto& crts = DomainCrtService::GetInstance();
  const auto cert = [](const char* leaf) { return QSslCertificate::fromPath(env.peer().CertPath(leaf))[0]; };
  // The pin is the certificate's DER bytes written as hex and then sealed by the platform server,
  // so the service must unseal and parse it before it can compare.
  const auto sealed = [](const char* leaf) {
    const QByteArray hex = QSslCertificate::fromPath(env.peer().CertPath(leaf))[0].toDer().toHex();
    return QString::fromStdString(
        server_->Command({{"cmd", "seal"}, {"key", "general"}, {"text", hex.toStdString()}})["sealed"].get<std::string>());
  };
  const QSslCertificate a = cert("leaf_a");
  const QSslCertificate b = cert("leaf_b");
  const QUrl localhost("https://localhost:9/x");
  using Records = api::DomainCrtList;
  const auto record = [](const char* domain, const QString& crt, bool expired = false) {
    return api::DomainCrt{domain, crt, expired, "g"};
  };
  struct Case {
    const char* name;
    Records records;
    QSslCertificate server;
    QUrl url;
    bool passes;
  };
  const Case cases[] = {
      {"empty list", {}, b, localhost, true},
      {"exact certificate", {record("localhost", sealed("leaf_a"))}, a, localhost, true},
      {"another certificate", {record("localhost", sealed("leaf_a"))}, b, localhost, false},
      {"no TLS", {record("localhost", sealed("leaf_a"))}, QSslCertificate(), QUrl("http://localhost/"), false},
      {"record with scheme, port and path", {record("https://localhost:8443/p?q", sealed("leaf_a"))}, b, localhost, false},
      {"expired record decides first", {record("localhost", "", true), record("localhost", sealed("leaf_a"))}, b, localhost, true},
      {"empty certificate", {record("localhost", "")}, b, localhost, true},
      {"upper-case record does not match", {record("LOCALHOST", sealed("leaf_a"))}, b, localhost, true},
      {"other host", {record("127.0.0.1", sealed("leaf_a"))}, b, localhost, true},
      {"pin past its validity", {record("localhost", sealed("leaf_expired"))}, cert("leaf_expired"), localhost, false},
      {"pin not yet valid", {record("localhost", sealed("leaf_future"))}, cert("leaf_future"), localhost, false},
      {"undecodable pin", {record("localhost", "not sealed")}, a, localhost, false},
      {"sealed text that is no certificate", {record("localhost", QString::fromStdString(server_->Command(
           {{"cmd", "seal"}, {"key", "general"}, {"text", "abcdef"}})["sealed"].get<std::string>()))}, a, localhost, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Lists stay in the service for the life of the process, so each row gets its own group and
    // cannot be decided by the records of another.
    const QString group = QStringLiteral("check-%1").arg(++n);
    crts.OnGetDomainCrtDone(group, c.records);
    EXPECT_EQ(crts.CheckCertificate(c.server, group, c.url), c.passes) << c.name;
    // Asking for pinning changes nothing once a list is there; it matters only when the list is
    // missing, as the last check below shows.
    EXPECT_EQ(crts.CheckCertificate(c.server, group, c.url, true), c.passes) << c.name;
  }
  // Without a list everything passes, unless the applet asks for pinning.
  EXPECT_TRUE(crts.CheckCertificate(b, "no-list", localhost));
  EXPECT_TRUE(crts.CheckCertificate(QSslCertificate(), "no-list", localhost));
  // Even leaf A is refused: without a list there is nothing to compare it with.
  EXPECT_FALSE(crts.CheckCertificate(a, "no-list", localhost, true));
}

TEST_F(PinningTest, PinnedCertificatePassesAnotherIsCancelledBeforeAnyRequestByte) {
  PinLocalhostTo("leaf_a");
  const auto good = Request(Https("https_a", "/echo"));
  EXPECT_EQ(good->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(env.page().Of("onTaskHeadersReceived").size(), 1u);

  env.page().Clear();
  const auto bad = Request(Https("https_b", "/echo"));
  EXPECT_EQ(bad->outcome(), CallRecorder::kComplete);
  // No event at all may reach the page, not even the headers of the refused answer.
  EXPECT_TRUE(env.page().events.empty());
  EXPECT_TRUE(env.peer().Entries("https_b").empty());
  // Stronger than the empty log above, which would also be empty if part of a request had arrived.
  EXPECT_EQ(BytesIn("https_b"), 0);
  // The same server under a name without a pin is fine.
  EXPECT_EQ(Request(Https("https_b", "/echo", "127.0.0.1"))->outcome(), CallRecorder::kSuccess);
}

TEST_F(PinningTest, PlainHttpToAPinnedHostIsNeverSent) {
  PinLocalhostTo("leaf_a");
  // Plain HTTP presents no certificate, so a pinned host can never pass its check and the request
  // must fail before it is sent.
  EXPECT_EQ(Request(env.peer().Url("http", "/echo", "localhost"))->outcome(), CallRecorder::kComplete);
  // A redirect to it from a host without a pin stops before the second request.
  const QString target = env.peer().Url("http", "/echo?hop=2", "localhost");
  // The target is percent-encoded so that its own "?hop=2" stays inside the value of "to" and is
  // not read as part of the outer query.
  const auto redirected = Request(env.peer().Url("http", "/redirect?to=" + QUrl::toPercentEncoding(target)));
  EXPECT_EQ(redirected->outcome(), CallRecorder::kComplete);
  const json entries = env.peer().Entries("http");
  // A single entry covers both requests so far: the direct one left no trace, and of the
  // redirected one only the first hop arrived.
  ASSERT_EQ(entries.size(), 1u) << entries;
  EXPECT_EQ(entries[0]["path"], "/redirect");
  // Redirects that stay on hosts without a pin are followed as before.
  const QString free = env.peer().Url("http", "/echo?hop=3", "127.0.0.1");
  const auto followed = Request(env.peer().Url("http", "/redirect?to=" + QUrl::toPercentEncoding(free)));
  EXPECT_EQ(followed->data()["statusCode"], 200);
}

TEST_F(PinningTest, RedirectToAPinnedHostPresentingAnotherCertificateIsRefused) {
  PinLocalhostTo("leaf_a");
  // Both hops go to the same server and meet the same certificate. Only the host name differs, so
  // it must be the name in the redirect that brings the pin into play.
  const QString target = Https("https_b", "/echo?hop=2");
  const auto call = Request(Https("https_b", "/redirect?to=" + QUrl::toPercentEncoding(target), "127.0.0.1"));
  EXPECT_EQ(call->outcome(), CallRecorder::kComplete);
  // The first hop was allowed and answered, yet nothing about it may be reported once the second
  // is refused.
  EXPECT_TRUE(env.page().events.empty());
  const json entries = env.peer().Entries("https_b");
  ASSERT_EQ(entries.size(), 1u) << entries;
  EXPECT_EQ(entries[0]["path"], "/redirect");
}

TEST_F(PinningTest, ReusedConnectionIsCheckedBeforeHeadersAreReported) {
  // A connection made while the group had no pins stays open for the next request.
  EXPECT_EQ(Request(Https("https_b", "/echo"))->outcome(), CallRecorder::kSuccess);
  // The open connection has already done its handshake, so a check made only during a handshake
  // would not run again. The list has to be applied to the reply before its headers are passed on.
  PinLocalhostTo("leaf_a");
  env.page().Clear();
  const auto call = Request(Https("https_b", "/echo"));
  EXPECT_EQ(call->outcome(), CallRecorder::kComplete);
  // Only the events are checked, not the bytes at the server: on a connection that is already open
  // the request may have gone out before the check.
  EXPECT_TRUE(env.page().events.empty());
}

TEST_F(PinningTest, DownloadsAndUploadsAreCheckedToo) {
  PinLocalhostTo("leaf_a");
  const QString root = env.UserDataDir();
  // Starts from an empty data root, so that anything found in tmp afterwards comes from this
  // download.
  QDir(root).removeRecursively();
  CallRecorder download(&env.page());
  RequestService::GetInstance().Download(json{{"url", Https("https_b", "/file?size=10").toStdString()}},
                                         service::VelTorService::GetInstance().applet_, download.Callbacks());
  ASSERT_TRUE(download.Wait());
  EXPECT_EQ(download.outcome(), CallRecorder::kComplete);
  // A refused download must leave no partial file; the check also holds when the folder was never
  // created.
  EXPECT_TRUE(QDir(root + "/tmp").isEmpty());

  QDir().mkpath(root + "/usr");
  QFile file(root + "/usr/u.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("secret");
  // Closing writes out the buffered text, so the upload finds the whole file.
  file.close();
  CallRecorder upload(&env.page());
  RequestService::GetInstance().Upload(
      json{{"url", Https("https_b", "/upload").toStdString()}, {"filePath", "velfile://usr/u.txt"}, {"name", "f"}},
      upload.Callbacks());
  ASSERT_TRUE(upload.Wait());
  EXPECT_EQ(upload.outcome(), CallRecorder::kComplete);
  // (Upload progress counts what went into the TLS socket, which may come before the
  // handshake: what matters is that no byte reached the server.)
  EXPECT_TRUE(env.page().Of("onTaskHeadersReceived").empty());
  EXPECT_EQ(BytesIn("https_b"), 0);
  // With the right certificate both go through.
  CallRecorder good(&env.page());
  // The same file now goes to the server with leaf A, which shows that the refusal above was due
  // to the certificate and not to the file or its path.
  RequestService::GetInstance().Upload(
      json{{"url", Https("https_a", "/upload").toStdString()}, {"filePath", "velfile://usr/u.txt"}, {"name", "f"}},
      good.Callbacks());
  ASSERT_TRUE(good.Wait());
  EXPECT_EQ(good.outcome(), CallRecorder::kSuccess);
}

TEST_F(PinningTest, FailedFetchRefusesEveryTaskOfAGroupThatAsksForPinning) {
  SetApplet(true);
  server_->Rule({{"endpoint", "domain-crt"}}, {{"status", 500}, {"body", "down"}}, 1);
  // Created before the fetch, so the signal cannot be missed.
  QSignalSpy failed(api_, &api::VeltorOpenApi::GetDomainCrtFailed);
  api_->GetDomainCrt(group_);
  ASSERT_TRUE(failed.wait(kWaitMs));
  EXPECT_TRUE(DomainCrtService::GetInstance().ListFailed(group_));
  // The certificate of https_a would suit a pin on leaf A, and the second URL has no TLS at all.
  // Both fail alike, because without a list the group may not send anything.
  for (const QString& url : {Https("https_a", "/echo"), env.peer().Url("http", "/echo")}) {
    EXPECT_EQ(Request(url)->outcome(), CallRecorder::kComplete) << url.toStdString();
  }
  CallRecorder download(&env.page());
  RequestService::GetInstance().Download(json{{"url", env.peer().Url("http", "/file").toStdString()}},
                                         service::VelTorService::GetInstance().applet_, download.Callbacks());
  ASSERT_TRUE(download.Wait());
  EXPECT_EQ(download.outcome(), CallRecorder::kComplete);
  // Looks at the log of all peers, so it covers the two requests and the download together.
  EXPECT_TRUE(env.peer().Log()["entries"].empty());
}

TEST_F(PinningTest, TasksStartedBeforeTheListWaitForItThenGo) {
  SetApplet(true);
  const auto early = StartRequest(Https("https_a", "/echo"));
  const auto plain = StartRequest(env.peer().Url("http", "/echo"));
  // Running into the 300 ms limit is the expected result: the task is held back, neither sent nor
  // refused. No fetch has been started yet, so nothing can release it.
  EXPECT_FALSE(early->Wait(300));
  EXPECT_TRUE(env.peer().Log()["entries"].empty());
  // The list releases both tasks. The HTTPS one matches its pin, and the plain one goes to a host
  // without a record, which a present list lets pass.
  PinLocalhostTo("leaf_a");
  ASSERT_TRUE(early->Wait());
  ASSERT_TRUE(plain->Wait());
  EXPECT_EQ(early->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(plain->outcome(), CallRecorder::kSuccess);
}

TEST_F(PinningTest, WaitingEndsAtItsBoundAndTaskAbortReachesAWaitingTask) {
  SetApplet(true);
  const auto aborted = StartRequest(Https("https_a", "/echo"), json{{"taskId", "waiting"}});
  // The list wait still has its default length here, so this shows that an abort finds a task that
  // has no network request yet and answers it.
  RequestService::GetInstance().TaskAbort(json{{"taskId", "waiting"}});
  ASSERT_TRUE(aborted->Wait());
  EXPECT_EQ(aborted->outcome(), CallRecorder::kComplete);

  // Only now is the wait shortened, for the second task. It must give up by itself after about 300
  // ms, far within the 20 s that the recorder waits.
  DomainCrtService::GetInstance().SetListWaitMs(300);
  const auto bounded = StartRequest(Https("https_a", "/echo"));
  ASSERT_TRUE(bounded->Wait());
  EXPECT_EQ(bounded->outcome(), CallRecorder::kComplete);
  // The list that comes later sends neither of them.
  PinLocalhostTo("leaf_a");
  EXPECT_TRUE(env.peer().Log()["entries"].empty());
  // Still one answer each after the list has come, so neither task was woken and answered a second
  // time.
  EXPECT_EQ(aborted->calls(), 1);
  EXPECT_EQ(bounded->calls(), 1);
}

}  // namespace
}  // namespace com::quandrel::veltor::test
