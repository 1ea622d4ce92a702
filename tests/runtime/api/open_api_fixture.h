// Shared set-up of the server client's tests: the database in the temporary data root, one
// stand-in platform server per test suite (it checks every signature and header itself), a
// fresh configuration pointing at it and a fresh client for every test.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "fake_platform_server.h"
#include "storage/database_manager.h"
#include "storage/stored_packages.h"
#include "test_config.h"

namespace com::quandrel::veltor::api::api_test {

using nlohmann::json;

inline constexpr int kWaitMs = 20000;

class OpenApiFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program opens its database before the server client exists.
    service::DatabaseManager::GetInstance().Open();
    server_ = new test::FakePlatformServer;
    ASSERT_TRUE(server_->Start()) << server_->Error().toStdString();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    server_->ClearRules();
    server_->ClearLog();
    ResetConfig(server_->Url());
    api_ = std::make_unique<VeltorOpenApi>();
  }

  // Every request a test started has its answer before the next test clears the log.
  void TearDown() override {
    if (api_) {
      EXPECT_TRUE(QTest::qWaitFor([this] { return Idle(*api_); }, kWaitMs)) << "a request never ended";
    }
  }
  static bool Idle(const VeltorOpenApi& api) { return api.findChildren<QNetworkReply*>().isEmpty(); }

  static void ResetConfig(const QString& domain) { ResetTestConfig(domain); }

  static service::VelTorBootConfig& Config() { return service::VelTorService::GetInstance().GetConfig(); }

  // Runs a request that promises one callback and returns what it received.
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

  // The value of a logged request's header, or "<absent>".
  static std::string Header(const json& entry, const std::string& name) {
    for (const auto& kv : entry["headers"]) {
      if (QString::fromStdString(kv[0]).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
        return kv[1];
      }
    }
    return "<absent>";
  }

  // The requests the server logged for one endpoint, in order. With a count, first runs
  // the event loop until the server has logged that many of them (requests leave the client
  // only while its event loop runs).
  static json Requests(const std::string& endpoint, size_t count = 0) {
    json out = json::array();
    auto collect = [&] {
      out = json::array();
      for (const auto& entry : server_->Log()) {
        if (entry.value("endpoint", "") == endpoint) out.push_back(entry);
      }
      return out.size() >= count;
    };
    if (!collect()) static_cast<void>(QTest::qWaitFor(collect, kWaitMs));
    return out;
  }

  static util::ErrorCode FatalRecord(const QSignalSpy& spy, int index = 0) {
    return spy.at(index).at(1).value<util::ErrorCode>();
  }

  // Starts a fetch of the launch road and waits for its one outcome: the success signal
  // (recorded in done_) or a fatal error (in failed_).
  template <typename Signal>
  void AwaitOutcome(Signal done_signal, const std::function<void()>& start) {
    done_ = std::make_unique<QSignalSpy>(api_.get(), done_signal);
    failed_ = std::make_unique<QSignalSpy>(api_.get(), &VeltorOpenApi::OpenApiFatalError);
    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return done_->count() + failed_->count() > 0; }, kWaitMs));
  }
  util::ErrorCode Failure() const { return FatalRecord(*failed_); }
  // The outcome was one fatal error of that kind with that record (an empty expected
  // message stands for the network layer's text, which is not compared).
  void ExpectFailure(util::ExtraErrorType kind, const util::ErrorCode& expected) const {
    ASSERT_EQ(failed_->count(), 1);
    EXPECT_EQ(done_->count(), 0);
    EXPECT_EQ(failed_->at(0).at(0).value<util::ExtraErrorType>(), kind);
    const auto record = Failure();
    EXPECT_EQ(record.name, expected.name);
    EXPECT_EQ(record.title, expected.title);
    EXPECT_EQ(record.code, expected.code);
    if (!expected.message.isEmpty()) {
      EXPECT_EQ(record.message, expected.message);
    }
  }

  // Whether a download left a file of its own beside target; none may outlive the download.
  static bool LeftoversBeside(const QString& target) {
    const QFileInfo info(target);
    const QStringList pattern{info.fileName() + ".downloading*"};
    return !QDir(info.path()).entryList(pattern, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty();
  }

  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Writes a file, with its folders.
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A package an earlier run stored: the file and the record its later starts check it by.
  static void StorePackage(const QString& path, const QByteArray& bytes) {
    WriteFile(path, bytes);
    service::StoredPackages::Remember(path);
  }

  static test::FakePlatformServer* server_;
  std::unique_ptr<VeltorOpenApi> api_;
  std::unique_ptr<QSignalSpy> done_;
  std::unique_ptr<QSignalSpy> failed_;
};

inline test::FakePlatformServer* OpenApiFixture::server_ = nullptr;

}  // namespace com::quandrel::veltor::api::api_test
