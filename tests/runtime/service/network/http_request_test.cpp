// The request task against the loopback HTTP(S) peer: methods and bodies, headers, status
// codes, bodies with NUL, chunks, cookies, redirects, time-outs, taskAbort, TLS failures,
// refused headers, the proxies, and the events in order before the one answer.
#include <QNetworkReply>

#include "app/veltor_service.h"
#include "network_test_env.h"
#include "service/request_service.h"
#include "../../app/log_capture.h"

namespace com::quandrel::veltor::test {
namespace {

using service::RequestService;

NetworkTestEnv& env = NetworkTestEnv::Get();

class RequestTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    env.SetAppJson(json::object());
  }

  // Runs one "request" and waits for its answer.
  static std::unique_ptr<CallRecorder> Run(const json& params) {
    // The recorder is given the event page so that it can note how many events had arrived when
    // the answer came.
    auto recorder = std::make_unique<CallRecorder>(&env.page());
    RequestService::GetInstance().Request(params, "vtgroup", recorder->Callbacks());
    EXPECT_TRUE(recorder->Wait()) << params.dump();
    // The answer can come before the reply object is deleted. Waiting for that keeps one call's
    // reply from being counted in the next call or test.
    EXPECT_TRUE(WaitUntil([&] { return Idle(); })) << "a reply was never released";
    return recorder;
  }
  // Qt makes each reply a child of its access manager, so a manager without reply children has no
  // task left running or awaiting deletion.
  static bool Idle() { return RequestService::GetInstance().manager()->findChildren<QNetworkReply*>().isEmpty(); }
  static QString Url(const QString& path, const std::string& server = "http") { return env.peer().Url(server, path); }
  // The echo server's JSON arrives as text in "data", so it has to be parsed once more.
  static json Echoed(const CallRecorder& call) { return json::parse(call.data()["data"].get<std::string>()); }
  // Headers come as a list of name and value pairs. Names are compared without regard to case, the
  // first match wins, and "<absent>" keeps a missing header apart from an empty one.
  static std::string Header(const json& headers, const std::string& name) {
    for (const auto& pair : headers) {
      if (QString::fromStdString(pair[0]).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
        return pair[1];
      }
    }
    return "<absent>";
  }
};

TEST_F(RequestTaskTest, MethodsAndBodies) {
  struct Case {
    json params;
    const char* method;
    const char* body;
  };
  // Method names are matched exactly: lower-case "post" goes out as GET and its data is not sent.
  // A method that is no string also becomes GET, and data that is an object instead of a string
  // leaves the POST body empty.
  const Case cases[] = {
      {json{{"method", "POST"}, {"data", "hello"}}, "POST", "hello"},
      {json{{"method", "PUT"}, {"data", "\xe4\xb8\xad"}}, "PUT", "\xe4\xb8\xad"},
      {json{{"method", "DELETE"}}, "DELETE", ""},
      {json{{"method", "OPTIONS"}, {"data", "o"}}, "OPTIONS", "o"},
      {json{{"method", "post"}, {"data", "ignored"}}, "GET", ""},
      {json{{"method", "POST"}, {"data", {{"an", "object"}}}}, "POST", ""},
      {json{{"method", 5}}, "GET", ""},
      {json::object(), "GET", ""},
  };
  for (const auto& c : cases) {
    json params = c.params;
    params["url"] = Url("/echo").toStdString();
    const auto call = Run(params);
    ASSERT_EQ(call->outcome(), CallRecorder::kSuccess) << params.dump();
    const json echoed = Echoed(*call);
    EXPECT_EQ(echoed["method"], c.method) << params.dump();
    // The body is compared as bytes, so the three UTF-8 bytes of the PUT case are checked without
    // any text conversion between them.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(echoed["body_b64"])), QByteArray(c.body)) << params.dump();
    EXPECT_EQ(call->data()["statusCode"], 200);
    EXPECT_EQ(call->data()["isBase64"], false);
  }
  // A HEAD response has no body to echo, so the method is read from the peer's log instead.
  const auto head = Run(json{{"url", Url("/echo").toStdString()}, {"method", "HEAD"}});
  EXPECT_EQ(head->data()["data"], "");
  EXPECT_EQ(env.peer().Entries("http").back()["method"], "HEAD");
}

TEST_F(RequestTaskTest, HeaderMembersAreCoercedAndReplaceTheDefault) {
  // Values that are no strings are sent as their JSON text: 5 as "5", false as "false", the object
  // in compact form. The lower-case "content-type" still replaces the default.
  const auto call = Run(json{{"url", Url("/echo").toStdString()},
                             {"method", "POST"},
                             {"data", "{}"},
                             {"header", {{"X-Num", 5}, {"X-Bool", false}, {"X-Obj", {{"a", 1}}}, {"content-type", "text/plain"}}}});
  const json headers = Echoed(*call)["headers"];
  EXPECT_EQ(Header(headers, "X-Num"), "5");
  EXPECT_EQ(Header(headers, "X-Bool"), "false");
  EXPECT_EQ(Header(headers, "X-Obj"), R"({"a":1})");
  EXPECT_EQ(Header(headers, "Content-Type"), "text/plain");
  // The same call without a "header" member shows the default that was replaced above.
  const auto plain = Run(json{{"url", Url("/echo").toStdString()}, {"method", "POST"}, {"data", "{}"}});
  EXPECT_EQ(Header(Echoed(*plain)["headers"], "Content-Type"), "application/json");
}

TEST_F(RequestTaskTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    json params;
    const char* err_msg;
  };
  const std::string url = Url("/echo").toStdString();
  // A missing address, one that is no string and parameters that are no object all end with the
  // same message. A line break inside a value would start a header line of its own, and a space is
  // not allowed in a header name, so both are refused.
  const Case cases[] = {
      {json{{"method", "GET"}}, "URL不能为空"},
      {json{{"url", 42}}, "URL不能为空"},
      {json("not an object"), "URL不能为空"},
      {json{{"url", url}, {"method", "POST"}, {"responseType", "blob"}}, "无效的responseType值"},
      {json{{"url", url}, {"header", {{"X-A", "v\r\nInjected: 1"}}}}, "invalid header"},
      {json{{"url", url}, {"header", {{"X A", "v"}}}}, "invalid header"},
  };
  for (const auto& c : cases) {
    const auto call = Run(c.params);
    EXPECT_EQ(call->outcome(), CallRecorder::kFail) << c.params.dump();
    EXPECT_EQ(call->data(), json({{"errMsg", c.err_msg}})) << c.params.dump();
  }
  EXPECT_TRUE(env.peer().Entries("http").empty());
}

TEST_F(RequestTaskTest, ErrorStatusIsAReceivedResponse) {
  // Success means that a response was received, whatever its status; callers have to look at
  // statusCode. Header values stay text, so the length of "gone" is "4" and not a number.
  const auto call = Run(json{{"url", Url("/status?code=404&body=gone").toStdString()}});
  EXPECT_EQ(call->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(call->data()["statusCode"], 404);
  EXPECT_EQ(call->data()["data"], "gone");
  EXPECT_EQ(call->data()["header"]["Content-Type"], "text/plain");
  EXPECT_EQ(call->data()["header"]["Content-Length"], "4");
}

TEST_F(RequestTaskTest, NulInTheBodyCutsTextButNotArrayBuffer) {
  // The body is 61 62 00 63 64 ff. As text it ends before the NUL, giving "ab"; as an array buffer
  // all six bytes survive as the Base64 text "YWIAY2T/".
  const std::string url = Url("/bytes?hex=6162006364ff").toStdString();
  const auto text = Run(json{{"url", url}});
  EXPECT_EQ(text->data()["data"], "ab");
  EXPECT_EQ(text->data()["isBase64"], false);
  const auto buffer = Run(json{{"url", url}, {"responseType", "arraybuffer"}});
  EXPECT_EQ(buffer->data()["data"], QByteArray::fromHex("6162006364ff").toBase64().toStdString());
  EXPECT_EQ(buffer->data()["isBase64"], true);
  // An empty responseType is treated as text. The byte ff is not valid UTF-8 and becomes the
  // replacement character, ef bf bd.
  const auto invalid = Run(json{{"url", Url("/bytes?hex=61ff62").toStdString()}, {"responseType", ""}});
  // The literal is split because a "b" directly after \xbd would be read as another digit of the
  // hex escape.
  EXPECT_EQ(invalid->data()["data"], "a\xef\xbf\xbd" "b");
}

TEST_F(RequestTaskTest, ChunksOnlyWhenAskedAndSentChunked) {
  const std::string chunked = Url("/chunked?parts=a,bb,ccc").toStdString();
  const auto call = Run(json{{"url", chunked}, {"taskId", "c1"}, {"enableChunked", true}});
  // The body has gone out in the chunk events, so "data" is empty. The header is copied from the
  // answer itself, which leaves this comparison to check the other members and that there are no
  // more of them.
  EXPECT_EQ(call->data(), json({{"statusCode", 200}, {"header", call->data()["header"]}, {"data", ""}}));
  const auto& events = env.page().events;
  // At least the headers, one chunk and the closing event. The network may join or split the three
  // parts, so the number of chunks is not fixed and only their joined content is compared.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().name, "onTaskHeadersReceived");
  EXPECT_EQ(events.front().payload["header"]["Transfer-Encoding"], "chunked");
  QByteArray body;
  // The bounds skip the headers event at the front and the closing event at the back.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "onTaskChunkReceived");
    EXPECT_EQ(events[i].payload["isBase64"], true);
    EXPECT_EQ(events[i].payload["taskId"], "c1");
    body += QByteArray::fromBase64(QByteArray::fromStdString(events[i].payload["data"]));
  }
  EXPECT_EQ(body, "abbccc");
  EXPECT_EQ(events.back().payload, json({{"taskId", "c1"}, {"isLastChunk", true}, {"isBase64", true}, {"data", ""}}));
  // The count at the time of the answer equals the final count, so no event came after the answer.
  EXPECT_EQ(call->events_at_answer(), events.size());

  env.page().Clear();
  const auto whole = Run(json{{"url", chunked}, {"enableChunked", false}});
  EXPECT_EQ(whole->data()["data"], "abbccc");
  EXPECT_TRUE(env.page().Of("onTaskChunkReceived").empty());
  // Asking for chunks has no effect on a response that was not sent chunked: the body arrives
  // whole in the answer.
  const auto sized = Run(json{{"url", Url("/status?code=200&body=whole").toStdString()}, {"enableChunked", true}});
  EXPECT_EQ(sized->data()["data"], "whole");
  EXPECT_TRUE(env.page().Of("onTaskChunkReceived").empty());
}

TEST_F(RequestTaskTest, HeadersEventCarriesCookiesOrNull) {
  Run(json{{"url", Url("/cookies").toStdString()}, {"taskId", "k"}});
  Run(json{{"url", Url("/echo").toStdString()}, {"taskId", "n"}});
  const auto events = env.page().Of("onTaskHeadersReceived");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["taskId"], "k");
  EXPECT_EQ(events[0]["statusCode"], 200);
  ASSERT_EQ(events[0]["cookies"].size(), 2u);
  // A search backwards from position 0 can match only at the start, so this tests that the cookie
  // begins with the given text.
  EXPECT_EQ(events[0]["cookies"][0].get<std::string>().rfind("alpha=1; HttpOnly", 0), 0u) << events[0].dump();
  EXPECT_NE(events[0]["cookies"][1].get<std::string>().find("secure"), std::string::npos);
  // Without cookies the member is null, not an empty array, so a reader must not assume that it
  // can be iterated.
  EXPECT_TRUE(events[1]["cookies"].is_null());
}

TEST_F(RequestTaskTest, FollowedRedirectsReportOnlyTheFinalHeadersAndA304None) {
  for (int code : {301, 302, 307}) {
    env.page().Clear();
    const auto call = Run(json{{"url", Url(QStringLiteral("/redirect?code=%1&to=/echo").arg(code)).toStdString()}});
    EXPECT_EQ(call->data()["statusCode"], 200) << code;
    const auto headers = env.page().Of("onTaskHeadersReceived");
    // A single event with status 200 shows that the 3xx response on the way raised none.
    ASSERT_EQ(headers.size(), 1u) << code;
    EXPECT_EQ(headers[0]["statusCode"], 200);
    EXPECT_FALSE(headers[0]["header"].contains("X-Hop"));
  }
  env.page().Clear();
  // A 304 still succeeds as a received response, yet it raises no event at all, not even the one
  // for headers.
  const auto not_modified = Run(json{{"url", Url("/notmodified").toStdString()}});
  EXPECT_EQ(not_modified->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(not_modified->data()["statusCode"], 304);
  EXPECT_TRUE(env.page().events.empty());
}

TEST_F(RequestTaskTest, TransferTimeOutRestartsOnActivityAndCancelsAStall) {
  // Eight pieces 150 ms apart take over a second in total, well beyond the limit of 600 ms. The
  // task succeeds because each gap is shorter than the limit and every arrival restarts the timer.
  const auto trickle = Run(json{{"url", Url("/trickle?n=8&gap_ms=150").toStdString()}, {"timeout", 600}});
  EXPECT_EQ(trickle->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(trickle->data()["data"], "tttttttt");
  // The limit is also accepted as a string of digits. A time-out ends the task with the complete
  // callback, neither success nor failure.
  const auto stall = Run(json{{"url", Url("/stall").toStdString()}, {"timeout", "300"}});
  EXPECT_EQ(stall->outcome(), CallRecorder::kComplete);
  // Without a "timeout" parameter the app.json value applies.
  env.SetAppJson(json{{"networkTimeout", {{"request", 300}}}});
  EXPECT_EQ(Run(json{{"url", Url("/stall").toStdString()}})->outcome(), CallRecorder::kComplete);
}

TEST_F(RequestTaskTest, TaskAbortEndsTheLaterTaskOfAnIdAsCancelled) {
  auto& service = RequestService::GetInstance();
  CallRecorder first(&env.page());
  CallRecorder second(&env.page());
  // Started directly and not through Run, which would wait for an answer that a stalled task does
  // not give.
  service.Request(json{{"url", Url("/stall").toStdString()}, {"taskId", "same"}}, "vtgroup", first.Callbacks());
  // Waiting for the headers of each task in turn makes sure that both are under way, and that the
  // second takes over the id "same" after the first.
  ASSERT_TRUE(env.page().WaitFor("onTaskHeadersReceived", 1));
  service.Request(json{{"url", Url("/trickle?n=4&gap_ms=200").toStdString()}, {"taskId", "same"}}, "vtgroup",
                  second.Callbacks());
  ASSERT_TRUE(env.page().WaitFor("onTaskHeadersReceived", 2));
  service.TaskAbort(json{{"taskId", "same"}});
  ASSERT_TRUE(second.Wait());
  EXPECT_EQ(second.outcome(), CallRecorder::kComplete);
  // The abort reached only the later task; the first has still not been answered.
  EXPECT_EQ(first.calls(), 0);
  // The first task is out of reach of taskAbort; an unknown id does nothing.
  service.TaskAbort(json{{"taskId", "same"}});
  service.TaskAbort(json{{"taskId", "unknown"}});
  service.TaskAbort(json::object());
  EXPECT_FALSE(first.Wait(300)) << first.outcome() << " " << first.data();
  // Its reply still runs; ended by hand, it answers as any aborted task does.
  for (auto* reply : service.manager()->findChildren<QNetworkReply*>()) reply->abort();
  ASSERT_TRUE(first.Wait());
  EXPECT_EQ(first.outcome(), CallRecorder::kComplete);
  EXPECT_EQ(first.calls(), 1);
  EXPECT_TRUE(WaitUntil([] { return Idle(); }));
}

TEST_F(RequestTaskTest, UntrustedCertificateFailsWithTheTlsErrorAndLogLines) {
  // Capturing starts before the request so that the lines written during the TLS handshake are
  // caught.
  LogCapture log;
  const auto call = Run(json{{"url", Url("/echo", "https_u").toStdString()}});
  EXPECT_EQ(call->outcome(), CallRecorder::kFail);
  EXPECT_FALSE(call->data()["errMsg"].get<std::string>().empty());
  int summary = 0;
  int details = 0;
  for (const auto& line : log.lines()) {
    if (line.find("ssl errors: ") != std::string::npos) ++summary;
    if (line.find("ssl errors detail:") != std::string::npos) ++details;
  }
  // One summary line is written for the failed call, while the details may take several lines,
  // hence the looser check.
  EXPECT_EQ(summary, 1);
  EXPECT_GE(details, 1);
  // The handshake failed, so no HTTP request got as far as this server.
  EXPECT_TRUE(env.peer().Entries("https_u").empty());
  // A trusted server on the same road works.
  EXPECT_EQ(Run(json{{"url", env.peer().Url("https_a", "/echo", "localhost").toStdString()}})->data()["statusCode"], 200);
}

TEST_F(RequestTaskTest, UnreachableHostFailsWithTheErrorText) {
  // Port 1 on the loopback address is expected to have no listener, so the connection is refused
  // at once and no time-out is involved.
  const auto call = Run(json{{"url", "http://127.0.0.1:1/"}});
  EXPECT_EQ(call->outcome(), CallRecorder::kFail);
  EXPECT_EQ(call->data()["errMsg"].get<std::string>().find("refused") != std::string::npos, true) << call->data();
}

TEST_F(RequestTaskTest, NetworkTypeIsConstant) {
  const auto result = RequestService::GetInstance().GetNetworkType(json::object());
  EXPECT_EQ(result.status, util::ApiResult::kSuccess);
  // Object keys are dumped in sorted order, so comparing the whole text is stable and also rules
  // out additional members.
  EXPECT_EQ(result.data.dump(), R"({"hasSystemProxy":false,"networkType":"wifi","signalStrength":100})");
}

// ---- proxies

class ProxyTest : public RequestTaskTest {
 protected:
  // The configuration and the access manager are shared by all tests, so each test ends by going
  // back to a direct connection.
  void TearDown() override { UseProxy("NoProxy", ""); }
  // The settings are stored as JSON text, and ApplyProxy is called only after both values are in
  // place, so that it works with a matching pair.
  static void UseProxy(const char* name, const QString& settings) {
    auto& config = service::VelTorService::GetInstance().GetConfig();
    config.settings_["net_proxy"] = name;
    config.settings_["net_proxy_settings"] = settings.toStdString();
    RequestService::GetInstance().ApplyProxy();
  }
  static QString Settings(const std::string& proxy) {
    return QString::fromStdString(
        json{{"host_name", "127.0.0.1"}, {"port", env.peer().Port(proxy)}, {"user", "vtuser"}, {"password", "vtpass"}}
            .dump());
  }
};

TEST_F(ProxyTest, HttpAndSocksProxiesCarryTheRequestsWithCredentials) {
  for (const char* proxy : {"HttpProxy", "Socks5Proxy"}) {
    // Clearing the log for each proxy lets its relays be counted from zero: one for the http
    // target and one for the https target make the 2 expected below.
    env.peer().Clear();
    const std::string server = std::string(proxy) == "HttpProxy" ? "http_proxy" : "socks_proxy";
    UseProxy(proxy, Settings(server));
    for (const std::string& target : {std::string("http"), std::string("https_a")}) {
      const auto call = Run(json{{"url", env.peer().Url(target, "/echo", "localhost").toStdString()}});
      EXPECT_EQ(call->data()["statusCode"], 200) << proxy << " " << target << " " << call->data();
    }
    // The stack answers the proxy's demand for credentials with the configured ones.
    int relayed = 0;
    for (const auto& entry : env.peer().Entries(server)) {
      // Only entries of kind "relay" count, so anything else the proxy logs does not disturb the
      // total.
      if (entry.value("kind", "") == "relay") ++relayed;
    }
    EXPECT_EQ(relayed, 2) << proxy;
  }
}

TEST_F(ProxyTest, OtherTypesIgnoreTheSettingsAndTheSettingsNeverReachTheLog) {
  LogCapture log;
  UseProxy("HttpCachingProxy", Settings("http_proxy"));
  // Without its settings the caching proxy has no host: the HTTP stack cannot reach one.
  const auto caching = Run(json{{"url", Url("/echo").toStdString()}});
  EXPECT_EQ(caching->outcome(), CallRecorder::kFail) << caching->data();
  // An unknown name acts as no proxy: the request reaches the server directly, although the
  // settings name a working proxy, whose log stays empty.
  UseProxy("NoSuchProxy", Settings("http_proxy"));
  EXPECT_EQ(Run(json{{"url", Url("/echo").toStdString()}})->data()["statusCode"], 200);
  EXPECT_TRUE(env.peer().Entries("http_proxy").empty());
  bool logged_zero = false;
  for (const auto& line : log.lines()) {
    // The settings passed in contain this password, so every captured line is searched for it.
    EXPECT_EQ(line.find("vtpass"), std::string::npos) << line;
    if (line.find("proxy type:") != std::string::npos && line.find('0') != std::string::npos) logged_zero = true;
  }
  EXPECT_TRUE(logged_zero);
}

}  // namespace
}  // namespace com::quandrel::veltor::test
