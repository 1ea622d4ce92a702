// What the device, media and file tests share: an applet's data root in a temporary folder,
// a service page that records what reaches its three slots, a recorder of one call's
// callbacks, and stand-ins for the dialogs, the desktop launcher and the preview windows.
#pragma once

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/message_targets.h"
#include "app/private_files.h"
#include "app/veltor_service.h"
#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "domain/veltor_bridge_model.h"
#include "service/desktop_launcher.h"
#include "service/file_dialogs.h"
#include "service/file_service.h"

namespace device_test {

using Json = nlohmann::json;
namespace veltor = com::quandrel::veltor;

inline constexpr int kWaitMs = 20000;
inline const QString kAppId = QStringLiteral("vtapp1device0test");

inline veltor::service::FileService& Files() { return veltor::service::FileService::GetInstance(); }

// The "errMsg" of a failed call's answer; "<none>" when it has none.
inline std::string ErrMsg(const veltor::util::ApiResult& result) {
  return result.data.is_object() ? result.data.value("errMsg", std::string("<none>")) : "<none>";
}

// A fresh data root for one test with one applet in it: the configuration points the runtime
// at the temporary folder, and the applet's usr, tmp and store folders exist.
class AppletRoot {
 public:
  AppletRoot() {
    auto& context = veltor::service::VelTorService::GetInstance();
    auto& config = context.GetConfig();
    config.data_root_ = dir_.path() + QStringLiteral("/VelTor");
    config.domain_md5_ = QStringLiteral("0123456789abcdef0123456789abcdef");
    config.identify_ = kAppId;
    config.app_id_ = kAppId;
    config.current_user_id_.clear();
    context.applet_ = veltor::domain::Applet();
    context.applet_.appId = kAppId;
    context.applet_.version = QStringLiteral("1.0.2");
    context.applet_.fileMd5 = QStringLiteral("ab12");
    for (const char* root : {"usr", "tmp", "store"}) veltor::util::PrivateFiles::MakePath(Local(root));
  }
  AppletRoot(const AppletRoot&) = delete;
  AppletRoot& operator=(const AppletRoot&) = delete;

  QString base() const { return dir_.path(); }
  // The applet's user-data folder (the "velfile://" root).
  QString UserData() const {
    return dir_.path() + QStringLiteral("/VelTor/0123456789abcdef0123456789abcdef/userdata/default/") + kAppId;
  }
  QString Local(const QString& relative) const { return UserData() + QLatin1Char('/') + relative; }
  // The applet's code folder, where package paths resolve.
  QString CodeDir() const {
    return dir_.path() + QStringLiteral("/VelTor/0123456789abcdef0123456789abcdef/code/") + kAppId + "/1.0.2_ab12";
  }

  void Write(const QString& local_path, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(local_path).path());
    QFile file(local_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
  }
  QByteArray Read(const QString& local_path) const {
    QFile file(local_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QTemporaryDir dir_;
};

// What the three callbacks of one call received.
struct CallRecord {
  int answers = 0;
  int code = -1;  // 0 success, 1 failure, 2 complete
  Json data;
};

// A call's callbacks that fill a shared record.
inline std::shared_ptr<veltor::util::ApiCallbacks> Recorder(const std::shared_ptr<CallRecord>& record) {
  using veltor::util::ApiResponse;
  return std::make_shared<veltor::util::ApiCallbacks>(
      [record](ApiResponse response) {
        ++record->answers;
        record->code = 0;
        record->data = response.data;
      },
      [record](ApiResponse response) {
        ++record->answers;
        record->code = 1;
        record->data = response.data;
      },
      [record] {
        ++record->answers;
        record->code = 2;
      });
}

inline bool WaitForAnswer(const std::shared_ptr<CallRecord>& record, int ms = kWaitMs) {
  return QTest::qWaitFor([&] { return record->answers > 0; }, ms);
}

using VelTorBridgeModel = veltor::domain::VelTorBridgeModel;

// Stands in for the applet's service page: records subscribe events, scripts and messages.
class FakeServicePage : public QObject {
  Q_OBJECT

 public:
  struct Event {
    QString name;
    Json data;
  };
  std::vector<Event> events;
  QStringList scripts;
  std::vector<veltor::domain::VelTorBridgeModel> messages;

  FakeServicePage() { veltor::util::MessageTargets::Instance().Set(veltor::util::MessageTargets::kServicePage, this); }
  ~FakeServicePage() override {
    veltor::util::MessageTargets::Instance().Set(veltor::util::MessageTargets::kServicePage, nullptr);
  }

  // The events of one name, in order.
  std::vector<Json> Of(const QString& name) const {
    std::vector<Json> found;
    for (const Event& event : events) {
      if (event.name == name) found.push_back(event.data);
    }
    return found;
  }
  // The "method" members of the events of one name, in order.
  QStringList Methods(const QString& name) const {
    QStringList methods;
    for (const Json& data : Of(name)) methods << QString::fromStdString(data.value("method", std::string()));
    return methods;
  }

 signals:
  void Received();

 public slots:
  void CallServiceSubscribeHandler(const QString& name, const QString& json, int64_t /*view_id*/) {
    events.push_back({name, Json::parse(json.toStdString(), nullptr, false)});
    emit Received();
  }
  void ExecuteJavascript(const QString& script) { scripts << script; }
  void OnServiceMessage(const VelTorBridgeModel& message) { messages.push_back(message); }
};

// Dialogs that answer from a script of prepared results and record what they were asked.
class FakeDialogs : public veltor::service::FileDialogs {
 public:
  struct Asked {
    QString caption;
    QString start;
    QString filter;
  };
  std::vector<QStringList> open_answers;  // one per open dialog, in order
  std::vector<QString> save_answers;      // one per save dialog, in order
  std::vector<Asked> asked;

  QStringList OpenFiles(const QString& caption, const QString& start, const QString& filter) override {
    asked.push_back({caption, start, filter});
    if (open_answers.empty()) return {};
    QStringList answer = open_answers.front();
    open_answers.erase(open_answers.begin());
    return answer;
  }
  QString SaveFile(const QString& caption, const QString& proposed) override {
    asked.push_back({caption, proposed, QString()});
    if (save_answers.empty()) return QString();
    QString answer = save_answers.front();
    save_answers.erase(save_answers.begin());
    return answer;
  }
};

class FakeLauncher : public veltor::service::DesktopLauncher {
 public:
  QStringList opened;
  bool OpenFile(const QString& local_path) override {
    opened << local_path;
    return true;
  }
};

// Installs a seam for the life of one test.
template <typename Seam, typename Fake>
class Installed {
 public:
  Installed() : fake_(std::make_shared<Fake>()) { Seam::Install(fake_); }
  ~Installed() { Seam::Install(nullptr); }
  Fake* operator->() const { return fake_.get(); }
  Fake& operator*() const { return *fake_; }

 private:
  std::shared_ptr<Fake> fake_;
};

inline QString Md5Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}  // namespace device_test
