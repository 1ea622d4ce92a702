/*
 * Turns messages from the IPC link into calls on the applet's window, page manager, service page
 * and open API. OnIpcMessage moves each message to the main thread, Dispatch finds its route by
 * type, and the handler reads the fields it needs. Queries from the host are answered through
 * Reply under the id the host sent. OnHostAnswer serves the opposite direction and completes calls
 * the applet made to the host, while OnAppMessage sends an applet event out.
 */
#include "manager/app_ipc_message.h"

#include <QPointer>

#include "api/applet_list_params.h"
#include "api/veltor_open_api.h"
#include "app/invoke_on_main_thread.h"
#include "app/logging.h"
#include "app/performance_recorder.h"
#include "app/sync_waits.h"
#include "apis/custom_api_service.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "ipc_message_types.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_page_manager.h"
#include "manager/app_proxy_manager.h"
#include "manager/app_service_page.h"
#include "manager/app_window.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;
namespace ipc = platform;
using nlohmann::json;

namespace {

// The runtime's answers to the host's queries: the id travels inside the data.
void Reply(int64_t callback_id, json data) {
  // The envelope's own id is passed as 0, which leaves it out, so the host has to match the answer
  // by the "callbackid" inside the data.
  AppIpcManager::Instance().Send(ipc::kIpcMessageSuccessCallbackApi,
                                 json{{"callbackid", callback_id}, {"data", std::move(data)}}, 0);
}

json AppletInfo() {
  const domain::Applet& applet = service::VelTorService::GetInstance().applet_;
  return json{{"name", applet.name.toStdString()},
              {"logo", applet.logo.toStdString()},
              {"desc", applet.coreDescription.toStdString()},
              {"version", applet.version.toStdString()}};
}

}  // namespace

// Dispatch takes the first entry whose type matches and silently drops a type not listed. Several
// handlers serve more than one type and compare it again, so a new entry for them needs a branch
// there as well: OnPageCommand and OnServiceCommand treat any other type as their second case, and
// OnWindowCommand ignores it.
const AppIpcMessage::Route AppIpcMessage::kRoutes[] = {
    {ipc::kIpcMessageShutdown, &AppIpcMessage::OnShutdown},
    {ipc::kIpcMessageInvokeWebApi, &AppIpcMessage::OnPageCommand},
    {ipc::kIpcMessageRelaunchNotify, &AppIpcMessage::OnPageCommand},
    {ipc::kIpcLaunchApplet, &AppIpcMessage::OnServiceCommand},
    {ipc::kIpcMessageCustomEvent, &AppIpcMessage::OnServiceCommand},
    {ipc::kIpcMessageRequestProxyMethod, &AppIpcMessage::OnProxyAnswer},
    {ipc::kIpcMessageBackButtonClick, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageSetParent, &AppIpcMessage::OnIgnored},
    {ipc::kIpcMessageMoreBtnClick, &AppIpcMessage::OnMoreButton},
    {ipc::kIpcMessageCustomInfo, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageFrameSetStretch, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageFrameSetSwap, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageSetPosition, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageSetLogLevel, &AppIpcMessage::OnSetLogLevel},
    {ipc::kIpcMessageShowApplet, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageHideApplet, &AppIpcMessage::OnWindowCommand},
    {ipc::kIpcMessageSearchApp, &AppIpcMessage::OnSearchApp},
    {ipc::kIpcMessageCallAppletEvent, &AppIpcMessage::OnCallAppletEvent},
    {ipc::kIpcMessageAppletInfo, &AppIpcMessage::OnAppletInfo},
    {ipc::kIpcMessagePerformanceRecord, &AppIpcMessage::OnPerformanceRecord},
    {ipc::kIpcMessageAppletBindList, &AppIpcMessage::OnAppletBindList},
    {ipc::kIpcMessageSuccessCallbackApi, &AppIpcMessage::OnHostAnswer},
    {ipc::kIpcMessageSuccessCallbackWebApi, &AppIpcMessage::OnHostAnswer},
    {ipc::kIpcMessageFailureCallbackApi, &AppIpcMessage::OnHostAnswer},
    {ipc::kIpcMessageFailureCallbackWebApi, &AppIpcMessage::OnHostAnswer},
};

// Each of the four collaborators may be absent: the handlers test them before use, and a command
// for a missing one has no effect.
AppIpcMessage::AppIpcMessage(AppWindow* window, AppPageManager* page_manager, AppServicePage* service_page,
                             api::VeltorOpenApi* open_api, QObject* parent)
    : QObject(parent), window_(window), page_manager_(page_manager), service_page_(service_page), open_api_(open_api) {}

void AppIpcMessage::OnIpcMessage(const std::string& type, const json& data) {
  // The host closes the applet, or the link to it is gone: a page waiting for a host's
  // answer stops waiting at once, so that the close is not held up behind it.
  if (type == ipc::kIpcMessageShutdown) util::SyncWaits::Instance().EndAll();
  // The queued call may run after this object is destroyed, so it holds a guarded pointer that
  // turns null then. The type and data are copied for the same reason: the emitter's references
  // may be gone by that time.
  QPointer<AppIpcMessage> self(this);
  util::InvokeOnMainThread([self, type, data] {
    if (self) self->Dispatch(type, data);
  });
}

void AppIpcMessage::Dispatch(const std::string& type, const json& data) {
  for (const Route& route : kRoutes) {
    if (type == route.type) {
      (this->*route.handler)(type, data);
      return;
    }
  }
}

// The host's answer to one of the applet's calls of a host API: the waiting call gets it once.
void AppIpcMessage::OnHostAnswer(const std::string& type, const json& data) {
  const json id = JsonUtil::GetValue(data, "callback_id");
  // Only an integer can name a waiting call. An id sent as the string "7" or as 7.0 is logged and
  // dropped, and that call is not completed here.
  if (!id.is_number_integer()) {
    VT_LOG(Error) << "callback not found:" << QString::fromStdString(id.dump());
    return;
  }
  // The API and web API forms are treated alike. Just four types are routed here, so whatever is
  // not one of the two success types is a failure.
  const bool success =
      type == ipc::kIpcMessageSuccessCallbackApi || type == ipc::kIpcMessageSuccessCallbackWebApi;
  service::CustomApiService::GetInstance().Complete(id.get<int64_t>(), success, JsonUtil::GetValue(data, "data"));
}

void AppIpcMessage::OnAppMessage(const VelTorBridgeModel& event) {
  // The event's parameters are a JSON text and are parsed first, so the host receives a structured
  // value as the data and not a quoted string.
  AppIpcManager::Instance().Send(ipc::kIpcMessageSuccessCallbackWebApi,
                                 JsonUtil::Parse(event.paramsString.toStdString()), 0);
}

void AppIpcMessage::OnShutdown(const std::string& /*type*/, const json& /*data*/) {
  VT_LOG(Info) << "kIpcMessageShutdown";
  // The window does the closing; this handler only asks for it. It is reached both for a host's
  // request and for the "shutdown" the link emits locally when it fails.
  if (window_) window_->OnClose();
}

void AppIpcMessage::OnWindowCommand(const std::string& type, const json& data) {
  if (!window_) return;
  if (type == ipc::kIpcMessageBackButtonClick) {
    // A message without an id passes 0 on.
    window_->OnBackButtonClick(JsonUtil::GetInt64(data, "callback_id", 0));
  } else if (type == ipc::kIpcMessageCustomInfo) {
    window_->OnCustomInfo(data);
  } else if (type == ipc::kIpcMessageFrameSetStretch) {
    // A missing value means an even split. The frameset layout ignores values outside 20 to 80, so
    // a message with 90 leaves the split unchanged.
    window_->SetFramesetStretch(JsonUtil::GetInt(data, "stretch", 50));
  } else if (type == ipc::kIpcMessageFrameSetSwap) {
    window_->SwapFrameset();
  } else if (type == ipc::kIpcMessageSetPosition) {
    window_->OnSetPosition();
  } else if (type == ipc::kIpcMessageShowApplet) {
    window_->ShowApplet(data);
  } else if (type == ipc::kIpcMessageHideApplet) {
    window_->HideApplet();
  }
}

void AppIpcMessage::OnPageCommand(const std::string& type, const json& data) {
  if (!page_manager_) return;
  if (type == ipc::kIpcMessageInvokeWebApi) {
    page_manager_->InvokeWebApi(data);
  } else {
    // The relaunch notice is the only other type routed here.
    page_manager_->OnRelaunchNotify(data);
  }
}

void AppIpcMessage::OnServiceCommand(const std::string& type, const json& data) {
  if (!service_page_) return;
  if (type == ipc::kIpcLaunchApplet) {
    service_page_->PendingStart(data);
  } else {
    // The custom event is the only other type routed here.
    service_page_->OnCustomEvent(data);
  }
}

void AppIpcMessage::OnProxyAnswer(const std::string& type, const json& data) {
  AppProxyManager::Instance().OnIpcMessage(type, data);
}

void AppIpcMessage::OnMoreButton(const std::string& /*type*/, const json& data) {
  const bool handled = JsonUtil::GetBool(data, "handled", false);
  // The window acts only when the host has not handled the click and no menu entry was chosen.
  // Empty data therefore triggers the call, while "handled" set to true or a non-empty "menu_id"
  // stops it.
  if (!handled && JsonUtil::GetQString(data, "menu_id").isEmpty() && window_) window_->OnMoreButtonClick(false);
}

void AppIpcMessage::OnSetLogLevel(const std::string& /*type*/, const json& data) {
  util::Logging::AttachLogger(JsonUtil::GetQString(data, "level"));
}

void AppIpcMessage::OnCallAppletEvent(const std::string& /*type*/, const json& data) {
  // The incoming "params" becomes "paramsString", the name the bridge model uses; other fields of
  // the message are not passed on.
  const VelTorBridgeModel event(json{{"event", JsonUtil::GetStdString(data, "event")},
                                     {"paramsString", JsonUtil::GetStdString(data, "params")}});
  if (window_) window_->OnAppMessage(event);
}

void AppIpcMessage::OnAppletInfo(const std::string& /*type*/, const json& data) {
  // This query and the performance one read the id as "callbackid", while the search, the applet
  // list and the host's answers use "callback_id". A handler that reads the wrong spelling falls
  // back to 0, and the host could not match the reply.
  Reply(JsonUtil::GetInt64(data, "callbackid", 0), AppletInfo());
}

void AppIpcMessage::OnPerformanceRecord(const std::string& /*type*/, const json& data) {
  Reply(JsonUtil::GetInt64(data, "callbackid", 0), util::PerformanceRecorder::GetInstance().RecordsJson());
}

void AppIpcMessage::OnSearchApp(const std::string& /*type*/, const json& data) {
  const int64_t callback_id = JsonUtil::GetInt64(data, "callback_id", 0);
  if (!open_api_) return;
  // The callback captures the id by value and not this object, so a result that arrives after the
  // dispatcher is gone can still be answered.
  open_api_->SearchApp(JsonUtil::GetQString(data, "search_text"), [callback_id](const json& result) {
    VT_LOG(Debug) << "SearchAppDone" << callback_id;
    Reply(callback_id, result);
  });
}

void AppIpcMessage::OnAppletBindList(const std::string& /*type*/, const json& data) {
  const int64_t callback_id = JsonUtil::GetInt64(data, "callback_id", 0);
  api::AppletListParams query;
  query.appClass = JsonUtil::GetQString(data, "app_class");
  // Absent fields fall back to status 0, no forbidden applets, page 1 and 20 entries a page. A
  // message with only "page_no" 3 thus asks for page 3 at a size of 20.
  query.appStatus = JsonUtil::GetInt(data, "app_status", 0);
  query.containForbidden = JsonUtil::GetBool(data, "contain_forbidden", false);
  query.pageNo = JsonUtil::GetInt(data, "page_no", 1);
  query.pageSize = JsonUtil::GetInt(data, "page_size", 20);
  query.domain = JsonUtil::GetQString(data, "domain");
  query.secret = JsonUtil::GetQString(data, "secret");
  query.appKey = JsonUtil::GetQString(data, "appkey");
  if (!open_api_) return;
  // As in the search, only the id is captured, so the reply does not depend on this object's
  // lifetime.
  open_api_->GetAppletList(query, [callback_id](const json& result) {
    VT_LOG(Debug) << "GetAppletBindListDone";
    Reply(callback_id, result);
  });
}

// Gives a listed type a handler without any effect, so the message ends here just as an unlisted
// one ends in Dispatch.
void AppIpcMessage::OnIgnored(const std::string& /*type*/, const json& /*data*/) {}

}  // namespace com::quandrel::veltor::manager
