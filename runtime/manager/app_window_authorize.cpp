// The applet window's authorisation flow: one request at a time, the stored decision or the
// user's, then the guarded call's replay with a one-shot grant in the view that made it, the
// success of a direct call, or the refusal.
#include "app/veltor_service.h"
#include "apis/authorize_grants.h"
#include "app/message_posting.h"
#include "app/message_targets.h"
#include "app/script_literal.h"
#include "domain/api_callbacks.h"
#include "domain/api_result.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/privacy_scope.h"
#include "manager/app_service_page.h"
#include "manager/app_window.h"
#include "manager/authorize_request_record.h"
#include "manager/window_services.h"
#include "storage/settings_repository.h"
#include "widgets/modal_manager.h"
#include "widgets/modal_params.h"
#include "widgets/veltor_privacy_guide_widget.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;

namespace {

// The replay: the guarded call again, with "auth" set, through the bridge of the view that
// made it.
const char kReplayScript[] =
    "\n"
    "                  (() => {\n"
    "                    const event = %1;\n"
    "                    const params = event.paramsString;\n"
    "                    params.auth = true;\n"
    "\n"
    "                    const request = {\n"
    "                      C: event.C,\n"
    "                      callbackId: event.callbackId,\n"
    "                      command: event.command,\n"
    "                      paramsString: JSON.stringify(params),\n"
    "                      type: event.type,\n"
    "                    };\n"
    "                    window.VelTorExecuteCommandAsync({request:\n"
    "                    JSON.stringify(request)});\n"
    "                  })();\n"
    "                  ";

// Without a privacy service the record holds the stored decision alone; a scope that is
// asked every time has none.
nlohmann::json StoredDecisionRecord(const QString& scope) {
  const QString key = domain::PrivacyScope::Find(scope).askedEveryTime ? QString()
                                                                       : service::AuthorizeGrants::DecisionKey(scope);
  const QString stored =
      key.isEmpty() ? QString()
                    : service::SettingsRepository::GetByAppstore(
                          QString::fromLatin1(service::SettingsRepository::kAllScope), key);
  int status = 0;
  if (stored == QLatin1String("accept")) status = 1;
  if (stored == QLatin1String("reject")) status = 2;
  return {{"authorize_status", status}};
}

bool HasMembers(const nlohmann::json& value) { return (value.is_object() || value.is_array()) && !value.empty(); }

// Whether the guarded call came from a page view. The service's own calls, a web-page
// applet's entry view (which stands in the service view's place) and the host's messages,
// which come from no view, are replayed in the service view.
bool MadeInPage(const domain::PageModel& page) {
  return page.id != 0 && page.kind != domain::kPageService && page.kind != domain::kPageWebEntry;
}

// The view whose registry takes the replay's grant: the calling view, or for a host's message
// the service view.
int64_t ReplayViewId(const domain::PageModel& page) {
  if (page.id != 0) return page.id;
  const auto* service =
      qobject_cast<AppServicePage*>(util::MessageTargets::Instance().Get(util::MessageTargets::kServicePage));
  const webview::VelTorWebView* view = service ? service->service_view() : nullptr;
  return view ? view->page_model_->id : 0;
}

}  // namespace

void AppWindow::StartAuthorize(const VelTorBridgeModel& event, const nlohmann::json& params) {
  auto record = std::make_shared<AuthorizeRequestRecord>();
  record->scope = params.is_object() ? JsonUtil::GetQString(params, "scope") : QString();
  if (params.is_object() && params.contains("origin_event")) record->origin_event = params.at("origin_event");
  record->event = event;
  authorize_queue_.push_back(std::move(record));
  RunNextAuthorize();
}

void AppWindow::RunNextAuthorize() {
  if (authorize_running_ || authorize_queue_.empty() || state_ != kRunning) return;
  authorize_running_ = true;
  const std::shared_ptr<AuthorizeRequestRecord> record = authorize_queue_.front();
  QPointer<AppWindow> self(this);
  auto done = [self, record](const nlohmann::json& privacy) {
    if (self && !self->authorize_queue_.empty() && self->authorize_queue_.front() == record) {
      self->OnAuthorizeData(privacy);
    }
  };
  if (WindowServices::Get().privacy_alert_info) {
    WindowServices::Get().privacy_alert_info(record->scope, record->event.callbacks, done);
    return;
  }
  const nlohmann::json privacy = StoredDecisionRecord(record->scope);
  QMetaObject::invokeMethod(this, [done, privacy] { done(privacy); }, Qt::QueuedConnection);
}

void AppWindow::OnAuthorizeData(const nlohmann::json& privacy) {
  const std::shared_ptr<AuthorizeRequestRecord> record = authorize_queue_.front();
  const int status = JsonUtil::GetInt(privacy, "authorize_status", 0);
  if (status != 0 || modal_manager_ == nullptr) {
    FinishAuthorize(*record, status == 1);
    return;
  }
  guide_privacy_ = privacy;
  guide_link_armed_ = true;
  widgets::AuthorizeRequest request;
  request.scope = record->scope;
  QPointer<AppWindow> self(this);
  modal_manager_->ShowAuthorize(std::move(request), privacy, [self, record](bool allowed) {
    if (self && !self->authorize_queue_.empty() && self->authorize_queue_.front() == record) {
      self->FinishAuthorize(*record, allowed);
    }
  });
}

void AppWindow::FinishAuthorize(const AuthorizeRequestRecord& record, bool allowed) {
  const VelTorBridgeModel& event = record.event;
  if (allowed && HasMembers(record.origin_event)) {
    // The replayed call passes the registry of its own view with this grant, once, and is
    // answered there under its own callback id.
    service::AuthorizeGrants::GetInstance().Record(ReplayViewId(event.pageModel),
                                                   JsonUtil::GetQString(record.origin_event, "C"),
                                                   JsonUtil::GetInt64(record.origin_event, "callbackId", 0));
    const QString script = QString::fromLatin1(kReplayScript).arg(util::ScriptLiteral::Json(record.origin_event));
    if (MadeInPage(event.pageModel)) {
      VelTorBridgeModel replay;
      replay.pageModel = event.pageModel;
      replay.extraCommand = QStringLiteral("__execute_service_bridge");
      replay.paramsString = script;
      util::PostToPageManager(replay);
    } else {
      emit NotifyOther(kRunServiceScript, QVariant(script));
    }
  } else if (allowed) {
    if (event.callbacks) {
      util::ApiCallbacks::Invoke(util::ApiResult::Success(nlohmann::json::object()), std::move(*event.callbacks));
    }
  } else if (JsonUtil::GetQString(record.origin_event, "C") == QLatin1String("recorderManager")) {
    const nlohmann::json error = {{"errno", 103}, {"errMsg", "operateRecorder:fail:auth denied"}};
    if (WindowServices::Get().record_send_error) WindowServices::Get().record_send_error(JsonUtil::Dump(error));
  } else if (event.callbacks) {
    util::ApiCallbacks::Invoke(JsonUtil::MakeErrMsg(QStringLiteral("auth deny")), std::move(*event.callbacks));
  }
  // The next request waits until this one is decided.
  if (!authorize_queue_.empty()) authorize_queue_.pop_front();
  authorize_running_ = false;
  QMetaObject::invokeMethod(this, &AppWindow::RunNextAuthorize, Qt::QueuedConnection);
}

void AppWindow::OnPrivacyGuideLinkClick() {
  if (!guide_link_armed_) return;
  guide_link_armed_ = false;
  const QString url = JsonUtil::GetQString(guide_privacy_, "custom_doc_url");
  if (state_ == kFailureShown || state_ == kClosed) return;
  auto* guide = new widgets::VeltorPrivacyGuideWidget(this, url);
  RemoveCoverWidget();
  ShowCoverWidget(guide);
  if (WindowServices::Get().record_pause_if_recording) WindowServices::Get().record_pause_if_recording();
  connect(guide, &widgets::VeltorPrivacyGuideWidget::OnBackButtonClick, this, &AppWindow::RemoveCoverWidget);
}

}  // namespace com::quandrel::veltor::manager
