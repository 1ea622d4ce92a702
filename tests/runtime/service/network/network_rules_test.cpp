// The rules of the network services that need no peer: header names and values, the
// time-out rules, the request builder, the download extension, progress, URL splitting,
// the proxy of the launch settings, the upload's Content-Disposition and the TCP ports.
#include <QCoreApplication>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include "api/network_proxy.h"
#include "app/header_rules.h"
#include "service/domain_crt_service.h"
#include "service/download_extension.h"
#include "service/network_timeouts.h"
#include "service/request_service.h"
#include "service/transfer_progress.h"
#include "service/upload_body.h"
#include "service/vel_tor_tcp_socket.h"

namespace com::quandrel::veltor::service {
namespace {

using nlohmann::json;

// Wraps each row's header object under the "header" key, the shape in which a call's params carry
// it, and compares only the verdict. A refused row therefore shows that one bad name or value is
// enough to turn down the whole set.
TEST(HeaderRules, NamesMustBeTokensAndValuesSingleLines) {
  struct Case {
    json header;
    bool valid;
  };
  // The explicit lengths matter: std::string("X-\0A", 4) keeps the NUL byte inside the name, while
  // the bare literal would stop at "X-", which is a proper token, and the row would no longer try
  // a control character. Numbers and nested objects are accepted as values because they are judged
  // by their JSON text.
  const Case cases[] = {
      {json{{"X-Num", 5}, {"Accept", "text/plain"}, {"x_!#$%&'*+.^`|~", "ok"}}, true},
      {json{{"Bad Name", "v"}}, false},
      {json{{"", "v"}}, false},
      {json{{"X-A:", "v"}}, false},
      {json{{"X-A\r\nX-B", "v"}}, false},
      {json{{std::string("X-\0A", 4), "v"}}, false},
      {json{{"X-A", "v\r\nInjected: 1"}}, false},
      {json{{"X-A", "only\nlf"}}, false},
      {json{{"X-A", std::string("nul\0", 4)}}, false},
      {json{{"X-A", json{{"k", "a\r\nb"}}}}, true},  // JSON text escapes its control characters
      {json{{"Name", "\xe4\xb8\xad"}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderRules::HeadersValid(json{{"header", c.header}}), c.valid) << c.header.dump();
  }
  // Params without a usable header object have nothing to refuse, so a string under "header" and
  // params that are an array both count as valid.
  EXPECT_TRUE(HeaderRules::HeadersValid(json{{"header", "not an object"}}));
  EXPECT_TRUE(HeaderRules::HeadersValid(json::array()));
}

TEST(RequestBuilder, HeadersInKeyOrderWithTheDefaultContentType) {
  const json params{{"url", "http://127.0.0.1:1/a b"},
                    {"header", {{"X-Num", 5}, {"X-Bool", true}, {"X-Obj", {{"a", 1}}}, {"X-Text", "t"}}}};
  const QNetworkRequest request = RequestService::BuildNetworkRequest(params);
  // The params name no Content-Type, so this value comes from the builder itself.
  EXPECT_EQ(request.rawHeader("Content-Type"), "application/json");
  EXPECT_EQ(request.rawHeader("X-Num"), "5");
  EXPECT_EQ(request.rawHeader("X-Bool"), "true");
  // Values that are not strings are sent as their JSON text, while X-Text below arrives without
  // the quotes a dump would add.
  EXPECT_EQ(request.rawHeader("X-Obj"), R"({"a":1})");
  EXPECT_EQ(request.rawHeader("X-Text"), "t");
  EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), "http://127.0.0.1:1/a%20b");
  // This policy follows redirects except those that lead from https to http.
  EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
            QNetworkRequest::NoLessSafeRedirectPolicy);
  // Names compare without case: a later key in key order replaces an earlier one.
  const QNetworkRequest replaced =
      RequestService::BuildNetworkRequest(json{{"header", {{"Content-Type", "a/b"}, {"content-type", "c/d"}}}});
  // Keys are ordered by bytes and 'C' (0x43) sorts before 'c' (0x63), so "content-type" is set
  // second and its "c/d" stays.
  EXPECT_EQ(replaced.rawHeader("Content-Type"), "c/d");
  EXPECT_EQ(replaced.rawHeaderList().count(), 1);
}

TEST(NetworkTimeouts, HttpRule) {
  struct Case {
    json params;
    int32_t app_json;
    int expected;
  };
  // The second column is the app.json time-out in milliseconds, which counts only when the params
  // hold no "timeout" at all: an explicit 0 gives 0 although app.json says 7000. Fractions are
  // cut, so 1500.9 becomes 1500. Large values stop at the 32-bit maximum; 4294967296 + 5 would
  // shrink to 5 ms if only its low 32 bits were kept.
  const Case cases[] = {
      {json{{"timeout", 1500.9}}, 0, 1500},
      {json{{"timeout", "2500"}}, 0, 2500},
      {json{{"timeout", "abc"}}, 7000, 0},     // no digits: none, and app.json is not asked
      {json{{"timeout", 0}}, 7000, 0},
      {json{{"timeout", true}}, 7000, 60000},  // another type: the default
      {json{{"timeout", -5}}, 7000, 0},        // negative: none
      {json{{"timeout", 1e12}}, 0, 2147483647},
      {json{{"timeout", 4294967296.0 + 5}}, 0, 2147483647},  // not its low bits
      {json::object(), 60000, 60000},
      {json::object(), 0, 0},
      {json::object(), -1, 0},
      {json("not an object"), 3000, 3000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkTimeouts::Http(c.params, c.app_json), c.expected) << c.params.dump() << " " << c.app_json;
    QNetworkRequest request;
    // The same inputs go through the request as well, so the rule and the place that applies it
    // cannot drift apart. A transfer time-out of 0 means none in Qt, which is why 0 can be stored
    // as it is.
    RequestService::ApplyTimeout(request, c.params, c.app_json);
    EXPECT_EQ(request.transferTimeout(), c.expected) << c.params.dump();
  }
}

// Unlike the HTTP rule, a zero or negative "timeout" in the params is passed over here and the
// app.json value is asked next. If that is not positive either, a WebSocket gets 0 and a TCP
// connect gets 2000 ms.
TEST(NetworkTimeouts, WebSocketAndTcpRules) {
  EXPECT_EQ(NetworkTimeouts::WebSocket(json{{"timeout", 800}}, 5000), 800);
  EXPECT_EQ(NetworkTimeouts::WebSocket(json{{"timeout", 0}}, 5000), 5000);
  EXPECT_EQ(NetworkTimeouts::WebSocket(json{{"timeout", -3}}, 0), 0);
  EXPECT_EQ(NetworkTimeouts::WebSocket(json::object(), -10), 0);
  // The TCP params count in seconds but the result is in milliseconds, so 3 becomes 3000. The
  // app.json value is already in milliseconds: 4000 stays 4000 two lines below.
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", 3}}, 0), 3000);
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", "5"}}, 0), 5000);
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", 0}}, 4000), 4000);
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json::object(), 0), 2000);
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", -2}}, 0), 2000);
  // 3,000,000 s would overflow 32 bits once multiplied.
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", 3000000}}, 0), 2147483647);
  // 9.3e15 s is 9.3e18 ms, above the 64-bit maximum of about 9.22e18, so a wider integer alone
  // does not help: the bound has to hold before or without an integer multiplication.
  EXPECT_EQ(NetworkTimeouts::TcpConnect(json{{"timeout", 9.3e15}}, 0), 2147483647);
}

TEST(DownloadExtension, RulesInOrder) {
  struct Case {
    const char* content_type;
    const char* disposition;
    const char* url;
    const char* expected;
  };
  // The rows fix which source wins. A file name in the disposition beats the content type (pdf
  // over png), and the content type beats the URL (png over bin). A disposition name with two
  // dots, "a.b.pdf", is passed over, as is one that ends in a dot, and the URL then decides:
  // "archive.tar.gz" gives "gz". In the URL only the last path segment counts, so neither the dot
  // of "a.b/c" nor the one in "?x=1.2" yields an extension.
  const Case cases[] = {
      {"image/png", "", "http://h/x.bin", "png"},
      {"image/png; charset=x", "attachment; filename=\"report.pdf\"", "http://h/x.bin", "pdf"},
      {"", "attachment; filename=\"a.b.pdf\"", "http://h/archive.tar.gz", "gz"},
      {"", "attachment; filename=report.txt", "http://h/x", "txt"},
      {"", "attachment; filename=\"report.\"", "http://h/x.zip", "zip"},
      {"no/such-type", "", "http://h/noext", ""},
      {"", "", "http://h/dir/", ""},
      {"", "", "http://h/a.b/c", ""},
      {"", "", "http://h/file.%00x", ""},  // a decoded control character never names a file
      {"", "", "http://h/file.json?x=1.2", "json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadExtension::Choose(c.content_type, c.disposition, QString::fromLatin1(c.url)),
              QString::fromLatin1(c.expected))
        << c.content_type << " | " << c.disposition << " | " << c.url;
  }
}

TEST(TransferProgress, RoundsUpAndIsZeroWithoutATotal) {
  // One third is 33.3 percent, which is rounded up to 34.
  EXPECT_EQ(TransferProgress::Percent(1, 3), 34.0);
  EXPECT_EQ(TransferProgress::Percent(50, 200), 25.0);
  EXPECT_EQ(TransferProgress::Percent(200, 200), 100.0);
  EXPECT_EQ(TransferProgress::Percent(0, 200), 0.0);
  // Qt reports a total of -1 while the size is unknown; that and a total of 0 must give 0 rather
  // than a negative value or a division by zero.
  EXPECT_EQ(TransferProgress::Percent(10, -1), 0.0);
  EXPECT_EQ(TransferProgress::Percent(10, 0), 0.0);
  // Multiplying the byte count by 100 as a 64-bit integer would overflow here.
  EXPECT_EQ(TransferProgress::Percent(INT64_MAX, INT64_MAX), 100.0);
  // The percentage stays a floating-point number in JSON, so its text is "34.0" and not "34".
  EXPECT_EQ(json(TransferProgress::Percent(1, 3)).dump(), "34.0");
}

TEST(SplitUrl, ByBytes) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"", "", "", "", "", ""},
      {"host.test", "", "host.test", "", "", ""},
      {"host.test:8443", "", "host.test", "8443", "", ""},
      {"https://host.test/a?b=1", "https", "host.test", "", "/a", "?b=1"},
      {"https://host.test:9/a/b", "https", "host.test", "9", "/a/b", ""},
      {"https://host.test?x", "https", "host.test", "", "", "?x"},
      {"a:/b", "", "a", "", "/b", ""},  // no "://": the authority starts at 0
  };
  for (const auto& c : cases) {
    const auto parts = DomainCrtService::SplitUrl(c.url);
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
    EXPECT_EQ(parts.query, c.query) << c.url;
  }
}

TEST(NetworkProxy, TypesAndSettings) {
  const QString settings = R"({"host_name":"127.0.0.1","port":3128,"user":"u","password":"p"})";
  struct Case {
    const char* name;
    QNetworkProxy::ProxyType type;
    bool uses_settings;
  };
  // Only Socks5Proxy and HttpProxy take host, port and login from the settings. Names are matched
  // with their case, so "httpproxy" falls back to DefaultProxy just as an empty name does.
  const Case cases[] = {
      {"DefaultProxy", QNetworkProxy::DefaultProxy, false}, {"Socks5Proxy", QNetworkProxy::Socks5Proxy, true},
      {"NoProxy", QNetworkProxy::NoProxy, false},           {"HttpProxy", QNetworkProxy::HttpProxy, true},
      {"HttpCachingProxy", QNetworkProxy::HttpCachingProxy, false},
      {"FtpCachingProxy", QNetworkProxy::FtpCachingProxy, false},
      {"httpproxy", QNetworkProxy::DefaultProxy, false},    {"", QNetworkProxy::DefaultProxy, false},
  };
  for (const auto& c : cases) {
    const QNetworkProxy proxy = api::NetworkProxyFromSettings(c.name, settings);
    EXPECT_EQ(proxy.type(), c.type) << c.name;
    // Comparing with the flag checks both directions: the host must be there for the two types
    // that use the settings and must be missing for the others.
    EXPECT_EQ(proxy.hostName() == "127.0.0.1", c.uses_settings) << c.name;
    EXPECT_EQ(proxy.user() == "u" && proxy.password() == "p" && proxy.port() == 3128, c.uses_settings) << c.name;
  }
  // Settings that are not JSON, or members of another type, leave those parts out.
  EXPECT_EQ(api::NetworkProxyFromSettings("HttpProxy", "{not json").hostName(), "");
  // The two members are treated differently: a number is no host name and leaves it empty, while a
  // port written as text is still converted.
  const QNetworkProxy partial = api::NetworkProxyFromSettings("HttpProxy", R"({"host_name":5,"port":"8080"})");
  EXPECT_EQ(partial.hostName(), "");
  EXPECT_EQ(partial.port(), 8080);
}

TEST(UploadBody, DispositionIsFilledOnceAndEscaped) {
  QByteArray header;
  ASSERT_TRUE(UploadBody::ContentDisposition("file", "a.txt", &header));
  EXPECT_EQ(header, R"(form-data; name="file"; filename="a.txt")");
  // The "%2" inside the field name guards the way the text is put together: filling the
  // placeholders one after the other would replace it with the file name. Quotes and backslashes
  // gain a backslash, so the quoted values end where they should.
  ASSERT_TRUE(UploadBody::ContentDisposition(R"(n"%2\)", R"(q"uote.txt)", &header));
  EXPECT_EQ(header, R"(form-data; name="n\"%2\\"; filename="q\"uote.txt")");
  // A line break would end the header and let the rest of the name start another one, so such
  // input is refused rather than escaped. The same goes for NUL, which the next line appends as a
  // QChar because a C string would end at it.
  EXPECT_FALSE(UploadBody::ContentDisposition("a\r\nX: y", "f", &header));
  EXPECT_FALSE(UploadBody::ContentDisposition("a", QString("f") + QChar(0), &header));
  EXPECT_FALSE(UploadBody::ContentDisposition("a", "f\n", &header));
}

TEST(TcpPorts, Rules) {
  util::VelTorTcpSocket socket("ports", 0);
  // 1025, 7999, 8101 and 65535 are the allowed neighbours of the refused ranges, and 27016 sits
  // beside the refused 27017.
  for (int64_t port : {1025, 7999, 8101, 65535, 40000, 27016}) EXPECT_TRUE(socket.PortAllowed(port)) << port;
  // The ports are 64-bit on purpose. Cut to 16 bits, -1 would turn into 65535, which is allowed.
  // The block from 8000 to 8100 is tried at both ends and in the middle; the later numbers are
  // single refused ports above 1024.
  for (int64_t port : {-1, 0, 80, 1024, 8000, 8050, 8100, 65536, 6000, 8443, 27017, 1099, 27019, 11211}) {
    EXPECT_FALSE(socket.PortAllowed(port)) << port;
  }
}

}  // namespace
}  // namespace com::quandrel::veltor::service

int main(int argc, char** argv) {
  // Created before the tests run and destroyed after the last one, so Qt objects made in a test
  // find an application object.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
