// Server answers: the server client of the runtime asks a stand-in server of this process,
// which answers every request of the input (the first one and every download it leads to)
// with the input's status and body. The input's first line names the request and the status
// ("applet-info 200"); the rest is the body. Each request must come to its end (its signal or
// callback, or a fatal error) within a bound, whatever the server says.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "api/veltor_open_api.h"
#include "app/veltor_service.h"
#include "storage/database_manager.h"

namespace {

namespace api = com::quandrel::veltor::api;
namespace service = com::quandrel::veltor::service;
using Json = nlohmann::json;

constexpr int kBoundMs = 20000;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Answers every HTTP request with one status and body, keeping connections open.
class Responder : public QObject {
 public:
  Responder() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  void SetAnswer(int status, QByteArray body) {
    status_ = status;
    body_ = std::move(body);
  }

 private:
  // Takes every whole request the socket holds (head, then as many bytes as it announces).
  void Serve(QTcpSocket* socket) {
    // The client writes a request's head and body apart; acknowledging at once lets the body
    // follow without waiting for the delayed acknowledgement.
    const int quick = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof(quick));
    QByteArray& pending = pending_[socket];
    pending += socket->readAll();
    for (;;) {
      const int head_end = pending.indexOf("\r\n\r\n");
      if (head_end < 0) return;
      qint64 length = 0;
      for (const QByteArray& line : pending.left(head_end).split('\n')) {
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      }
      if (pending.size() < head_end + 4 + length) return;
      pending.remove(0, static_cast<int>(head_end + 4 + length));
      // One write: an answer's head and body in separate segments would wait for the peer's
      // delayed acknowledgement.
      socket->write("HTTP/1.1 " + QByteArray::number(status_) + " Answer\r\nContent-Type: application/json\r\n" +
                    "Content-Length: " + QByteArray::number(body_.size()) + "\r\nConnection: keep-alive\r\n\r\n" +
                    body_);
    }
  }

  QTcpServer server_;
  int status_ = 200;
  QByteArray body_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

struct Process {
  Process() {
    static int argc = 1;
    static char name[] = "fuzz_server_answers";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    root = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/veltor_fuzz_server_XXXXXX"));
    if (!root->isValid()) root = std::make_unique<QTemporaryDir>();
    responder = std::make_unique<Responder>();
    auto& config = service::VelTorService::GetInstance().GetConfig();
    config.data_root_ = root->path();
    config.domain_ = responder->Url();
    config.domain_md5_ =
        QString::fromLatin1(QCryptographicHash::hash(config.domain_.toUtf8(), QCryptographicHash::Md5).toHex());
    config.sdk_key_ = QStringLiteral("fuzz-sdk-key");
    config.secret_ = QStringLiteral("fuzz-secret");
    config.identify_ = QStringLiteral("identify1");
    config.app_id_ = QStringLiteral("vtapp1");
    config.settings_ =
        Json{{"qr_code", (config.domain_ + QStringLiteral("/api/v1/zeb/runtime/qr/info1")).toStdString()}};
    service::VelTorService::GetInstance().applet_.appId = QStringLiteral("vtapp1");
    service::DatabaseManager::GetInstance().Open();
    upload = root->filePath(QStringLiteral("upload.txt"));
    QFile file(upload);
    if (file.open(QIODevice::WriteOnly)) file.write("upload");
    client = std::make_unique<api::VeltorOpenApi>();
    client->SetTransferTimeout(kBoundMs / 2);
  }
  ~Process() {
    client.reset();
    responder.reset();
  }

  std::unique_ptr<QCoreApplication> application;
  std::unique_ptr<QTemporaryDir> root;
  std::unique_ptr<Responder> responder;
  std::unique_ptr<api::VeltorOpenApi> client;
  QString upload;
};

Process* process = nullptr;

// One request of the client. One that promises a callback sets `calls` to 0 and counts the
// callback's calls in it; the others leave it at -1.
using Request = std::function<void(api::VeltorOpenApi& client, int& calls)>;

com::quandrel::veltor::domain::Applet Applet() {
  com::quandrel::veltor::domain::Applet applet;
  applet.appId = QStringLiteral("vtapp1");
  applet.appstore = service::VelTorService::GetInstance().GetConfig().domain_md5_;
  return applet;
}

const std::map<std::string, Request>& Requests() {
  static const std::map<std::string, Request> requests = {
      {"base-library", [](api::VeltorOpenApi& c, int&) { c.GetBaseLibrary(Applet().appstore, "1.0.0", false); }},
      {"applet-info", [](api::VeltorOpenApi& c, int&) { c.GetAppletInfo(Applet(), false); }},
      {"domain-crt", [](api::VeltorOpenApi& c, int&) { c.GetDomainCrt(QStringLiteral("organ1")); }},
      {"qr-code", [](api::VeltorOpenApi& c, int&) { c.GetQrCodeInfo(); }},
      {"build-info",
       [](api::VeltorOpenApi& c, int&) { c.GetBuildInfo("vtapp1", "code1", "temporary", "sealed-info"); }},
      {"applet-version", [](api::VeltorOpenApi& c, int&) { c.GetAppletByVersion("vtapp1", 3); }},
      {"privacy", [](api::VeltorOpenApi& c, int&) { c.GetAppletPrivacy(); }},
      {"privacy-page", [](api::VeltorOpenApi& c, int&) { c.GetPrivacyPageFile(); }},
      {"search",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         c.SearchApp("样例", [&calls](const Json&) { ++calls; });
       }},
      {"applet-list",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         api::AppletListParams query;
         query.domain = service::VelTorService::GetInstance().GetConfig().domain_;
         query.appKey = QStringLiteral("k");
         query.secret = QStringLiteral("s");
         c.GetAppletList(query, [&calls](const Json&) { ++calls; });
       }},
      {"feedback",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         api::FeedbackInfo info;
         info.desc = QStringLiteral("d");
         c.AddFeedback(info, [&calls](const Json&) { ++calls; });
       }},
      {"upload",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         c.UploadFile(process->upload, "u.txt", [&calls](const Json&) { ++calls; });
       }},
      {"upload-old",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         c.UploadFileOld(process->upload, "u.txt", [&calls](const Json&) { ++calls; });
       }},
      {"public-report", [](api::VeltorOpenApi& c, int&) { c.PublicReport(); }},
      {"report-apm",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         c.ReportApm(Json{{"events", Json::array()}}, [&calls](bool) { ++calls; });
       }},
      {"report-config", [](api::VeltorOpenApi& c, int&) { c.GetReportConfig(); }},
      {"download",
       [](api::VeltorOpenApi& c, int& calls) {
         calls = 0;
         c.Download(QStringLiteral("/files/a.bin"), process->root->filePath(QStringLiteral("download.bin")),
                    [&calls](bool) { ++calls; });
       }},
  };
  return requests;
}

// The input's request: by its name, else by the first byte.
const Request& RequestOf(const std::string& name) {
  const auto& requests = Requests();
  const auto found = requests.find(name);
  if (found != requests.end()) return found->second;
  auto it = requests.begin();
  std::advance(it, name.empty() ? 0 : static_cast<unsigned char>(name[0]) % requests.size());
  return it->second;
}

bool Idle() { return process->client->findChildren<QNetworkReply*>().isEmpty(); }

// The request and everything it led to have ended: no reply of the client is open for a few
// turns of the event loop in a row.
bool RunToTheEnd() {
  QDeadlineTimer deadline(kBoundMs);
  int quiet = 0;
  while (quiet < 3) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    quiet = Idle() ? quiet + 1 : 0;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  process = new Process;
  // The scratch data root goes with the process; the rest is left to the exit.
  std::atexit([] { process->root.reset(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = std::min(input.find('\n'), input.size());
  const std::string head = input.substr(0, line_end);
  const std::size_t blank = head.find(' ');
  const std::string name = head.substr(0, blank);
  int status = blank == std::string::npos ? 200 : std::atoi(head.c_str() + blank + 1);
  if (status < 200 || status > 599) status = 200;
  const std::string body = line_end < input.size() ? input.substr(line_end + 1) : std::string();
  process->responder->SetAnswer(status, QByteArray::fromStdString(body));

  int calls = -1;
  const Request& request = RequestOf(name);
  request(*process->client, calls);
  Check(RunToTheEnd(), "a request to the server never ended");
  Check(calls == -1 || calls == 1, "a request's callback runs once");

  // The store grows with every applet the answers name: start afresh now and then.
  static int runs = 0;
  if (++runs % 200 == 0) {
    QDir(process->root->filePath(service::VelTorService::GetInstance().GetConfig().domain_md5_)).removeRecursively();
  }
  return 0;
}
