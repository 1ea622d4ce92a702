// The HTTP tasks against addresses that are no web addresses, and two downloads racing for
// one target: the stack behind the tasks reads and writes local files, data and resources
// as readily as web pages, so only http and https may go out, and a download's bytes reach
// its target whole or not at all.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrl>

#include "app/veltor_service.h"
#include "network_test_env.h"
#include "service/redirect_guard.h"
#include "service/request_service.h"

namespace com::quandrel::veltor::test {
namespace {

using service::RequestService;

NetworkTestEnv& env = NetworkTestEnv::Get();

const std::string kRefused = "URL不能为空";

class HostileTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    env.page().Clear();
    env.peer().Clear();
    env.SetAppJson(json::object());
    root_ = env.UserDataDir();
    QDir(root_).removeRecursively();
    QDir().mkpath(root_ + "/usr");
    ASSERT_TRUE(outside_.isValid());
    QFile secret(outside_.path() + "/secret");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside secret");
  }

  enum Task { kRequest, kDownload, kUpload };
  static std::unique_ptr<CallRecorder> Start(Task task, const json& params) {
    auto recorder = std::make_unique<CallRecorder>(&env.page());
    RequestService& service = RequestService::GetInstance();
    if (task == kRequest) service.Request(params, "vtgroup", recorder->Callbacks());
    if (task == kDownload)
      service.Download(params, service::VelTorService::GetInstance().applet_, recorder->Callbacks());
    if (task == kUpload) service.Upload(params, recorder->Callbacks());
    return recorder;
  }
  static std::unique_ptr<CallRecorder> Run(Task task, const json& params) {
    auto recorder = Start(task, params);
    EXPECT_TRUE(recorder->Wait()) << params.dump();
    EXPECT_TRUE(WaitUntil([] { return Idle(); }));
    return recorder;
  }
  static bool Idle() { return RequestService::GetInstance().manager()->findChildren<QNetworkReply*>().isEmpty(); }
  static std::string Url(const QString& path) { return env.peer().Url("http", path).toStdString(); }
  // `base` with the members of `more` set over it.
  static json With(json base, const json& more) {
    base.update(more);
    return base;
  }
  std::string FileUrl(const QString& name) const {
    return QUrl::fromLocalFile(outside_.path() + "/" + name).toString().toStdString();
  }

  // Every file under the user-data folder, relative to it.
  QStringList Files() const {
    QStringList out;
    QDirIterator it(root_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root_).relativeFilePath(it.next());
    out.sort();
    return out;
  }
  QByteArray Read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QString root_;
  QTemporaryDir outside_;
};

TEST_F(HostileTransfer, OnlyWebAddressesAreSent) {
  QFile upload_source(root_ + "/usr/up.txt");
  ASSERT_TRUE(upload_source.open(QIODevice::WriteOnly));
  upload_source.write("upload");
  upload_source.close();
  const json upload_file{{"filePath", "velfile://usr/up.txt"}, {"name", "f"}};
  struct Row {
    const char* what;
    Task task;
    json params;
  };
  const Row rows[] = {
      {"PUT into a local file", kRequest, json{{"url", FileUrl("written")}, {"method", "PUT"}, {"data", "evil"}}},
      {"GET of a local file", kRequest, json{{"url", FileUrl("secret")}}},
      {"download of a local file", kDownload, json{{"url", FileUrl("secret")}}},
      {"download of a local file to usr", kDownload,
       json{{"url", FileUrl("secret")}, {"filePath", "velfile://usr/got"}}},
      {"upload to a local file", kUpload, With(upload_file, json{{"url", FileUrl("posted")}})},
      {"data address", kRequest, json{{"url", "data:text/plain,abc"}}},
      {"resource", kDownload, json{{"url", "qrc:/images/res/toast_success.png"}}},
      {"ftp", kDownload, json{{"url", "ftp://127.0.0.1:1/x"}}},
      {"the applet's own files", kRequest, json{{"url", "velfile://usr/up.txt"}}},
      {"no host", kRequest, json{{"url", "http:///etc/hostname"}}},
      {"empty", kRequest, json{{"url", ""}}},
      {"a bare path", kDownload, json{{"url", (outside_.path() + "/secret").toStdString()}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto call = Run(row.task, row.params);
    EXPECT_EQ(call->outcome(), CallRecorder::kFail);
    EXPECT_EQ(call->data(), (json{{"errMsg", kRefused}}));
  }
  EXPECT_FALSE(QFile::exists(outside_.path() + "/written"));
  EXPECT_FALSE(QFile::exists(outside_.path() + "/posted"));
  EXPECT_EQ(Files(), QStringList{"usr/up.txt"});
  EXPECT_TRUE(env.peer().Log()["entries"].empty()) << env.peer().Log().dump();

  // A web server cannot lead a task to a local address either.
  const std::string to_file = QUrl::toPercentEncoding(QString::fromStdString(FileUrl("secret"))).toStdString();
  const auto redirected =
      Run(kDownload, json{{"url", Url("/redirect?code=302&to=" + QString::fromStdString(to_file))}});
  EXPECT_EQ(redirected->outcome(), CallRecorder::kFail);
  const auto redirected_request =
      Run(kRequest, json{{"url", Url("/redirect?code=302&to=" + QString::fromStdString(to_file))}});
  EXPECT_EQ(redirected_request->data().dump().find("outside secret"), std::string::npos);
  EXPECT_EQ(Files(), QStringList{"usr/up.txt"});

  // Web addresses still go out, whatever the case of their scheme.
  const auto fetched = Run(kRequest, json{{"url", "HTTP" + Url("/status?code=200&body=fine").substr(4)}});
  EXPECT_EQ(fetched->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(fetched->data()["data"], "fine");
  const auto downloaded = Run(kDownload, json{{"url", Url("/file?size=16")}, {"filePath", "velfile://usr/web.bin"}});
  EXPECT_EQ(downloaded->outcome(), CallRecorder::kSuccess);
  EXPECT_EQ(Read(root_ + "/usr/web.bin").size(), 16);
  const auto uploaded = Run(kUpload, With(upload_file, json{{"url", Url("/upload")}}));
  EXPECT_EQ(uploaded->outcome(), CallRecorder::kSuccess);
}

// A host the applet may reach cannot send its task on to one it may not: every redirect passes
// the installed address check (the program installs the applet's domain lists) before the
// stack follows it. A refused one fails the task with the check's reason and nothing goes to
// the next host; a redirect from https to http is refused as well.
TEST_F(HostileTransfer, EveryRedirectPassesTheAddressCheckBeforeItIsFollowed) {
  // "localhost" stands for the hosts the lists refuse.
  service::RedirectGuard::SetAddressCheck([](const QUrl& url) {
    return url.host() == QLatin1String("localhost") ? QStringLiteral("url not in domain list") : QString();
  });
  QFile upload_source(root_ + "/usr/up.txt");
  ASSERT_TRUE(upload_source.open(QIODevice::WriteOnly));
  upload_source.write("upload");
  upload_source.close();
  const auto via = [](const std::string& server, const QString& target) {
    return env.peer().Url(server, "/redirect?code=302&to=" + QUrl::toPercentEncoding(target)).toStdString();
  };
  const QString refused = env.peer().Url("http", "/echo?hop=2", "localhost");
  const QString allowed = env.peer().Url("http", "/echo?hop=2");
  const json upload{{"filePath", "velfile://usr/up.txt"}, {"name", "f"}};
  struct Row {
    const char* what;
    Task task;
    json params;
    const char* server;  // the peer server of the first hop
    const char* failure;  // nullptr: the task succeeds
  };
  const Row rows[] = {
      {"request to a refused host", kRequest, json{{"url", via("http", refused)}}, "http", "url not in domain list"},
      {"download to a refused host", kDownload, json{{"url", via("http", refused)}, {"filePath", "velfile://usr/got"}},
       "http", "url not in domain list"},
      {"upload to a refused host", kUpload, With(upload, json{{"url", via("http", refused)}}), "http",
       "url not in domain list"},
      {"request from https to http", kRequest, json{{"url", via("https_b", allowed)}}, "https_b",
       "redirect from https to http refused"},
      {"request to an allowed host", kRequest, json{{"url", via("http", allowed)}}, "http", nullptr},
      {"download to an allowed host", kDownload, json{{"url", via("http", allowed)}, {"filePath", "velfile://usr/got"}},
       "http", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    env.peer().Clear();
    const auto call = Run(row.task, row.params);
    const json entries = env.peer().Entries(row.server, 1);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0]["path"], "/redirect");
    if (row.failure == nullptr) {
      EXPECT_EQ(call->outcome(), CallRecorder::kSuccess) << call->data();
      EXPECT_EQ(env.peer().Entries("http", 2).size(), 2u);
      continue;
    }
    EXPECT_EQ(call->outcome(), CallRecorder::kFail);
    EXPECT_EQ(call->data(), (json{{"errMsg", row.failure}}));
    EXPECT_EQ(env.peer().Entries(row.server).size(), 1u) << "the next host was asked";
    if (row.server != std::string("http")) {
      EXPECT_TRUE(env.peer().Entries("http").empty());
    }
    EXPECT_FALSE(QFile::exists(root_ + "/usr/got"));
  }
  EXPECT_EQ(Read(root_ + "/usr/got").left(8), QByteArray("{\"method"));
  service::RedirectGuard::SetAddressCheck(nullptr);
}

// Two downloads to one target overlap: each writes its own partial file, both succeed, and
// the target holds the whole body of the one that finished last.
TEST_F(HostileTransfer, TwoDownloadsToOneTargetEachArriveWhole) {
  const json target{{"filePath", "velfile://usr/same.bin"}};
  auto slow = Start(kDownload, With(target, json{{"url", Url("/trickle?n=20&gap_ms=100")}}));
  // The slow one has begun writing before the fast one starts.
  ASSERT_TRUE(WaitUntil([this] {
    for (const QString& name : Files()) {
      if (name.endsWith(".downloading")) return true;
    }
    return false;
  }));
  const auto fast = Start(kDownload, With(target, json{{"url", Url("/bytes?hex=464153544641535446415354")}}));
  ASSERT_TRUE(fast->Wait());
  ASSERT_EQ(slow->outcome(), CallRecorder::kNone) << "the slow download ended first";
  EXPECT_EQ(fast->outcome(), CallRecorder::kSuccess) << fast->data();
  EXPECT_EQ(Read(root_ + "/usr/same.bin"), "FASTFASTFAST");
  ASSERT_TRUE(slow->Wait());
  EXPECT_TRUE(WaitUntil([] { return Idle(); }));
  EXPECT_EQ(slow->outcome(), CallRecorder::kSuccess) << slow->data();
  EXPECT_EQ(Read(root_ + "/usr/same.bin"), QByteArray(20, 't'));
  EXPECT_EQ(Files(), QStringList{"usr/same.bin"});
}

}  // namespace
}  // namespace com::quandrel::veltor::test
