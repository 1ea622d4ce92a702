// The stand-in platform server as the runtime's network stack sees it: what it accepts,
// what it refuses, and the scripted failures that the client tests rely on.
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

#include "fake_platform_server.h"

using com::quandrel::veltor::test::FakePlatformServer;
using nlohmann::json;

namespace {

using Params = std::map<QString, QString>;

// MD5 form of the platform signature (the SM3 form is the client's, tested with it).
QString Md5Sign(const Params& params, const QString& secret) {
  QString text;
  for (const auto& [k, v] : params) text += k + "=" + v + "&";
  text += "secret=" + secret;
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

Params FreshParams() {
  return {{"timestamp", QString::number(QDateTime::currentSecsSinceEpoch())},
          {"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

QNetworkRequest CommonRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("zeb-sdk-key", "test-sdk-key");
  request.setRawHeader("lang", "zh");
  request.setRawHeader("zeb-encryption-type", "MD5");
  request.setRawHeader("zeb-sdk-fingerprint", "");
  request.setRawHeader("zeb-sdk-version", "win_1.7.3");
  return request;
}

class FakePlatformServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.Error().toStdString(); }

  QNetworkReply* Get(const QString& path, const Params& params, bool encode_plus = true,
                     const QString& sign_override = {}) {
    QUrlQuery query;
    for (const auto& [k, v] : params) {
      query.addQueryItem(k, encode_plus ? QString(QUrl::toPercentEncoding(v)) : v);
    }
    query.addQueryItem("sign", sign_override.isEmpty() ? Md5Sign(params, "test-secret") : sign_override);
    QUrl url(server_.Url() + path);
    url.setQuery(query);
    return manager_.get(CommonRequest(url));
  }

  static void Wait(QNetworkReply* reply) {
    if (!reply->isFinished()) {
      QSignalSpy finished(reply, &QNetworkReply::finished);
      ASSERT_TRUE(finished.wait(20000));
    }
  }

  FakePlatformServer server_;
  QNetworkAccessManager manager_;
};

TEST_F(FakePlatformServerTest, AcceptsASignedRequestAndLogsIt) {
  ASSERT_TRUE(server_.Command({{"cmd", "base_library"}, {"version", "2.0"}, {"text", "fw"}})["ok"].get<bool>());
  auto params = FreshParams();
  params["sdkPlat"] = "win";
  params["sdkVer"] = "1.7.3";
  std::unique_ptr<QNetworkReply> reply(Get("/api/v1/zeb/runtime/latest-basic-pack", params));
  Wait(reply.get());
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  const auto body = json::parse(reply->readAll().toStdString());
  EXPECT_EQ(body["data"]["version"], "2.0");

  const auto log = server_.Requests("latest-basic-pack");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["verdict"], "ok");
  EXPECT_EQ(log[0]["query"][0][0], "sdkPlat");
  EXPECT_EQ(log[0]["query"][4][0], "sign");
}

struct Refusal {
  const char* name;
  bool encode_plus;
  bool bad_sign;
  const char* search_text;
  const char* verdict;
};

class FakePlatformServerRefusal : public FakePlatformServerTest,
                                  public ::testing::WithParamInterface<Refusal> {};

TEST_P(FakePlatformServerRefusal, RefusesWith401AndSaysWhy) {
  const auto& c = GetParam();
  auto params = FreshParams();
  params["searchText"] = c.search_text;
  std::unique_ptr<QNetworkReply> reply(
      Get("/api/v1/zeb/runtime/search/app", params, c.encode_plus, c.bad_sign ? QString(32, 'A') : QString()));
  Wait(reply.get());
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
  const auto log = server_.Requests("search");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["verdict"], c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Cases, FakePlatformServerRefusal,
                         ::testing::Values(Refusal{"WrongSign", true, true, "x", "bad sign"},
                                           // A raw "+" reads as a blank on a server.
                                           Refusal{"UnencodedPlus", false, false, "a+b", "bad sign"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakePlatformServerTest, EncodedPlusKeepsItsMeaning) {
  auto params = FreshParams();
  params["searchText"] = "a+b c";
  std::unique_ptr<QNetworkReply> reply(Get("/api/v1/zeb/runtime/search/app", params));
  Wait(reply.get());
  EXPECT_EQ(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(json::parse(reply->readAll().toStdString())["data"]["searchText"], "a+b c");
}

TEST_F(FakePlatformServerTest, TruncatedBodyIsAnErrorForTheClient) {
  server_.Command({{"cmd", "file"}, {"path", "/files/a.bin"}, {"text", "0123456789"}});
  server_.Rule({{"path", "/files/a.bin"}}, {{"truncate", 4}});
  std::unique_ptr<QNetworkReply> reply(manager_.get(CommonRequest(QUrl(server_.Url() + "/files/a.bin"))));
  Wait(reply.get());
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
}

TEST(FakePlatformServerTls, SelfSignedCertificateIsRefusedByDefault) {
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--tls"})) << server.Error().toStdString();
  ASSERT_TRUE(server.Url().startsWith("https://"));
  QNetworkAccessManager manager;
  std::unique_ptr<QNetworkReply> reply(manager.get(CommonRequest(QUrl(server.Url() + "/files/none"))));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
  const auto log = server.Log(0, 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0]["event"], "tls_handshake_failed");
}

}  // namespace
