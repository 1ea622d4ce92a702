#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/api_callbacks.h"
#include "domain/json_meta_type.h"

namespace com::quandrel::veltor::api {
class OpenApiLink;
class VeltorOpenApi;
}  // namespace com::quandrel::veltor::api

namespace com::quandrel::veltor::service {

// The running applet's privacy declaration as the platform server publishes it, and the two
// records built from it: the about record of the about page, and the authorisation record of
// one permission scope (the texts of the authorisation dialog and the user's stored decision).
// The host may supply document fields through its proxy methods "privacy_about_info" and
// "privacy_alert_info".
//
// Requests wait for the declaration (the first refresh fetches it and the guide document) and
// are then answered one by one, in the order they came, each with its own signal emission and
// its own completion function. A host that does not answer within its proxy method's time
// limit counts as having answered {}. Without an accepted declaration nothing counts as
// granted: the authorisation record then carries the scope's texts with an empty purpose and
// the stored decision. One object per process; main thread.
class PrivacyService : public QObject {
  Q_OBJECT

 public:
  using Json = nlohmann::json;
  using RecordCallback = std::function<void(const Json& record)>;

  static PrivacyService& GetInstance();

  // The server client of the applet manager; set once at start, before any request. Its
  // installed link is the way to the host's proxy methods.
  void SetOpenApi(api::VeltorOpenApi* open_api);
  api::VeltorOpenApi* OpenApi() const;
  // The host link of the server client; null when there is none.
  std::shared_ptr<api::OpenApiLink> HostLink() const;

  // Refreshes the declaration; announces UpdatePrivacyDataDone once it is available.
  void UpdatePrivacyData();
  // The about record: emitted as GetAboutPagePrivacyDataDone and handed to `done`.
  void GetAboutPagePrivacyData(RecordCallback done = {});
  // The authorisation record of the scope: emitted as GetPrivacyPageDataDone and handed to
  // `done`. The callbacks travel with the request and are not called here.
  void GetPrivacyAlertInfo(const QString& scope, std::shared_ptr<util::ApiCallbacks> callbacks,
                           RecordCallback done = {});

 signals:
  void GetAboutPagePrivacyDataDone(const nlohmann::json& data);
  void GetPrivacyPageDataDone(const nlohmann::json& data);
  void UpdatePrivacyDataDone();

 private:
  struct Request {
    bool about = false;
    QString scope;
    std::shared_ptr<util::ApiCallbacks> callbacks;
    RecordCallback done;
  };

  PrivacyService();

  void OnAppletPrivacyDone(const QString& content);
  void OnPrivacyPageFileDone();
  void MarkReady();
  // Answers the waiting requests one at a time, in order.
  void ServeNext();
  // Asks the host through the proxy method, or hands {} on when it is not registered or does
  // not answer in time.
  void AskHost(const QString& method, std::function<void(const Json& answer)> then);
  void Finish(const Request& request, const Json& host_answer);
  Json BuildPrivacyAboutInfo(const Json& host_answer) const;
  Json BuildPrivacyAlertInfo(const QString& scope, const Json& host_answer) const;
  // Adds the scope's texts to the record; returns the stored decision (0 ask, 1 accepted,
  // 2 rejected).
  int BuildAuthorizeItems(const QString& scope, Json& record) const;
  // The accepted declaration's "data" object; null when none was accepted.
  Json Declaration() const;

  QPointer<api::VeltorOpenApi> open_api_;
  bool privacy_ready_ = false;
  bool refreshing_ = false;
  bool serving_ = false;
  QString privacy_data_;
  std::deque<Request> waiting_;
};

}  // namespace com::quandrel::veltor::service
