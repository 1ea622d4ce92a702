/*
 * Keeps the last accepted server reply as raw text and answers queued requests with JSON records
 * built from it, the applet's own data and a host's answer. A request goes to the end of waiting_,
 * UpdatePrivacyData starts or joins a refresh, and ServeNext takes the front request through
 * AskHost to Finish, which calls ServeNext again. Nothing is served until privacy_ready_ is set;
 * afterwards requests are answered from the declaration at hand while a newer one may still be on
 * its way. refreshing_ and serving_ keep the refresh and the request being answered to one at a
 * time.
 */
#include "service/privacy_service.h"

#include <QTimer>
#include <utility>

#include "api/open_api_link.h"
#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/privacy_scope.h"
#include "storage/settings_repository.h"

namespace com::quandrel::veltor::service {

using util::JsonUtil::GetQString;
using util::JsonUtil::GetValue;

namespace {

constexpr int kDefaultProxyTimeoutMs = 30000;
constexpr char kAboutMethod[] = "privacy_about_info";
constexpr char kAlertMethod[] = "privacy_alert_info";

// A host answer's member when it is a non-empty text, else "".
std::string HostText(const nlohmann::json& answer, const char* key) { return util::JsonUtil::GetStdString(answer, key); }

}  // namespace

// The record signals carry nlohmann::json, which a queued connection can copy only through a
// registered meta type.
PrivacyService::PrivacyService() { domain::RegisterJsonMetaType(); }

PrivacyService& PrivacyService::GetInstance() {
  static PrivacyService instance;
  return instance;
}

void PrivacyService::SetOpenApi(api::VeltorOpenApi* open_api) {
  if (open_api_ != nullptr) disconnect(open_api_, nullptr, this, nullptr);
  open_api_ = open_api;
  // A refresh of an earlier client ends with it.
  refreshing_ = false;
}

api::VeltorOpenApi* PrivacyService::OpenApi() const { return open_api_; }

std::shared_ptr<api::OpenApiLink> PrivacyService::HostLink() const {
  return open_api_ != nullptr ? open_api_->Link() : nullptr;
}

// Once a first refresh has ended, listeners are told at once about the data at hand, and the
// refresh that follows replaces it without a second signal.
void PrivacyService::UpdatePrivacyData() {
  if (privacy_ready_) emit UpdatePrivacyDataDone();
  // One refresh at a time: its answer serves every request that waits meanwhile.
  if (refreshing_) return;
  if (open_api_ == nullptr) {
    VT_LOG(Warning) << "privacy: no server client, no declaration";
    MarkReady();
    return;
  }
  refreshing_ = true;
  connect(open_api_, &api::VeltorOpenApi::GetAppletPrivacyDone, this, &PrivacyService::OnAppletPrivacyDone,
          Qt::UniqueConnection);
  open_api_->GetAppletPrivacy();
}

void PrivacyService::OnAppletPrivacyDone(const QString& content) {
  disconnect(open_api_, &api::VeltorOpenApi::GetAppletPrivacyDone, this, nullptr);
  const Json reply = util::JsonUtil::Parse(content.toStdString());
  const QString errcode = GetQString(reply, "errcode", "OK");
  // A null reply or another errcode leaves the previously accepted text in place. The comparison
  // ignores case, so "ok" and "OK" both pass.
  if (!reply.is_null() && errcode.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0) privacy_data_ = content;
  if (open_api_ == nullptr) {
    OnPrivacyPageFileDone();
    return;
  }
  connect(open_api_, &api::VeltorOpenApi::GetPrivacyPageFileDone, this, &PrivacyService::OnPrivacyPageFileDone,
          Qt::UniqueConnection);
  open_api_->GetPrivacyPageFile();
}

void PrivacyService::OnPrivacyPageFileDone() {
  if (open_api_ != nullptr) disconnect(open_api_, &api::VeltorOpenApi::GetPrivacyPageFileDone, this, nullptr);
  refreshing_ = false;
  MarkReady();
}

void PrivacyService::MarkReady() {
  if (!privacy_ready_) {
    privacy_ready_ = true;
    emit UpdatePrivacyDataDone();
  }
  ServeNext();
}

void PrivacyService::GetAboutPagePrivacyData(RecordCallback done) {
  // Queued before the refresh, because UpdatePrivacyData can emit a signal whose slot adds a
  // request of its own, and this one came first. The ServeNext below is needed when the service is
  // ready already; otherwise the request would wait for the running refresh to end.
  waiting_.push_back(Request{true, QString(), nullptr, std::move(done)});
  UpdatePrivacyData();
  ServeNext();
}

void PrivacyService::GetPrivacyAlertInfo(const QString& scope, std::shared_ptr<util::ApiCallbacks> callbacks,
                                         RecordCallback done) {
  waiting_.push_back(Request{false, scope, std::move(callbacks), std::move(done)});
  UpdatePrivacyData();
  ServeNext();
}

void PrivacyService::ServeNext() {
  if (serving_ || !privacy_ready_ || waiting_.empty()) return;
  serving_ = true;
  Request request = std::move(waiting_.front());
  waiting_.pop_front();
  AskHost(QLatin1String(request.about ? kAboutMethod : kAlertMethod),
          [this, request](const Json& answer) { Finish(request, answer); });
}

void PrivacyService::AskHost(const QString& method, std::function<void(const Json& answer)> then) {
  const std::shared_ptr<api::OpenApiLink> link = HostLink();
  if (!link || !link->IsProxyMethod(method)) {
    then(Json::object());
    return;
  }
  // The first of the answer and the time limit continues; the other finds nothing to do.
  auto pending = std::make_shared<std::function<void(const Json&)>>(std::move(then));
  auto once = [pending](const Json& answer) {
    if (!*pending) return;
    // Taken out and emptied before the call, so that a second answer, even one arriving while next
    // runs, finds an empty function.
    const auto next = std::move(*pending);
    *pending = nullptr;
    next(answer);
  };
  const int limit = link->ProxyMethodTimeoutMs(method);
  QTimer::singleShot(limit > 0 ? limit : kDefaultProxyTimeoutMs, this, [once, method] {
    VT_LOG(Warning).noquote() << "privacy: no answer of the host to" << method;
    once(Json::object());
  });
  // The answer may come on another thread; invokeMethod runs once in this object's thread,
  // directly when already there and queued otherwise. The timer fires in that thread too, so
  // pending needs no lock.
  link->RequestProxyMethod(method, Json::object(), [this, once](const Json& answer) {
    QMetaObject::invokeMethod(this, [once, answer] { once(answer); });
  });
}

void PrivacyService::Finish(const Request& request, const Json& host_answer) {
  const Json record = request.about ? BuildPrivacyAboutInfo(host_answer) : BuildPrivacyAlertInfo(request.scope, host_answer);
  if (request.about) {
    emit GetAboutPagePrivacyDataDone(record);
  } else {
    emit GetPrivacyPageDataDone(record);
  }
  if (request.done) request.done(record);
  // Cleared only after the slots and the completion function have run: a request they make waits
  // in the queue instead of being answered inside this one.
  serving_ = false;
  ServeNext();
}

PrivacyService::Json PrivacyService::Declaration() const {
  if (privacy_data_.isEmpty()) return nullptr;
  const Json reply = util::JsonUtil::Parse(privacy_data_.toStdString());
  const Json data = GetValue(reply, "data");
  return data.is_object() ? data : Json::object();
}

PrivacyService::Json PrivacyService::BuildPrivacyAboutInfo(const Json& host_answer) const {
  const VelTorService& context = VelTorService::GetInstance();
  const domain::Applet& applet = context.applet_;
  const QString code_dir = util::PathUtil::MakeAppletCodeDir();
  // baseInfo is positional: group name, detail description, version, version description, then the
  // tags joined into one text. The document fields start empty so that they are present without a
  // declaration.
  Json record{{"logo", (code_dir + QStringLiteral("/logo.png")).toStdString()},
              {"appletName", applet.name.toStdString()},
              {"appletGroupName", applet.groupName.toStdString()},
              {"privacyGuideLink", (code_dir + QStringLiteral("/privacy_guide_page.html#")).toStdString()},
              {"privacySettingType", applet.privacySettingType},
              {"baseInfo", Json::array({applet.groupName.toStdString(), applet.detailDescription.toStdString(),
                                        applet.version.toStdString(), applet.versionDescription.toStdString(),
                                        applet.appTag.join(QStringLiteral("、")).toStdString()})},
              {"customDocName", ""},
              {"customDocUrl", ""}};
  const Json declaration = Declaration();
  if (!declaration.is_null()) {
    record["customDocName"] = HostText(declaration, "customDocName");
    record["customDocUrl"] = HostText(declaration, "customDocUrl");
  }
  const std::string name = HostText(host_answer, "customDocName");
  const std::string url = HostText(host_answer, "customDocUrl");
  // The host's document replaces the declared one only as a pair. A name with an empty url leaves
  // both declared values, so the two sources are not mixed.
  if (!name.empty() && !url.empty()) {
    record["customDocName"] = name;
    record["customDocUrl"] = url;
  }
  return record;
}

PrivacyService::Json PrivacyService::BuildPrivacyAlertInfo(const QString& scope, const Json& host_answer) const {
  Json record{{"custom_doc_name", HostText(host_answer, "customDocName")},
              {"custom_doc_url", HostText(host_answer, "customDocUrl")},
              {"custom_auth_title", HostText(host_answer, "customAuthTitle")},
              {"custom_auth_content", HostText(host_answer, "customAuthContent")}};
  record["authorize_status"] = BuildAuthorizeItems(scope, record);
  return record;
}

int PrivacyService::BuildAuthorizeItems(const QString& scope, Json& record) const {
  const domain::PrivacyScope row = domain::PrivacyScope::Find(scope);
  const Json declaration = Declaration();
  const QString& name = row.textName;
  // A textName of "x" looks up "x.title"; tr returns the key itself when no translation is found.
  // Without a textName the text is empty and nothing is looked up.
  const auto text = [this, &name](const char* suffix) {
    return name.isEmpty() ? std::string() : tr((name + QLatin1String(suffix)).toUtf8().constData()).toStdString();
  };
  const std::string purpose =
      row.purposeKey.isEmpty()
          ? std::string()
          : util::JsonUtil::GetStdString(GetValue(declaration, "userMessageType"), row.purposeKey.toStdString().c_str());
  const QString& key = row.authorizeKey;
  record["authorize_title"] = text(".title");
  record["authorize_message"] = purpose;
  record["authorize_type"] = text(".type");
  record["authorize_key"] = key.toStdString();
  // A scope asked every time reports 0 whatever is stored; its texts are already in the record by
  // now.
  if (row.askedEveryTime) return 0;
  // The decision is kept per applet: appId "a1" and authorizeKey "k" give "a1:authorize:k". A
  // value other than accept or reject ends as 0, which means ask.
  const QString decision = SettingsRepository::GetByAppstore(
      QLatin1String(SettingsRepository::kAllScope),
      VelTorService::GetInstance().applet_.appId + QStringLiteral(":authorize:") + key);
  if (decision == QLatin1String("accept")) return 1;
  if (decision == QLatin1String("reject")) return 2;
  return 0;
}

}  // namespace com::quandrel::veltor::service
