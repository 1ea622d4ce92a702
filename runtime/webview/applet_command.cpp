/*
 * Carries one API call from a view to the dispatcher and each answer back as a script for that
 * view. Execute binds a copy of the record into the callback; OnApiResult then adds errMsg to the
 * answer data, has HandlerOf choose the page function and posts the finished script to the
 * receiver that fits the target and page kind. The class adds no state of its own: what an answer
 * needs travels in the copied record.
 */
#include "webview/applet_command.h"

#include "app/message_posting.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "webview/callback_script.h"

namespace com::quandrel::veltor::webview {

namespace JsonUtil = util::JsonUtil;

void AppletCommand::Execute(const QString& target, domain::VelTorBridgeModel& record, nlohmann::json* result) {
  if (!JsonUtil::IsValid(record.paramsString.toStdString())) {
    VT_LOG(Error).noquote() << "AppletCommand json parse error "
                            << QStringLiteral("type: %1; command: %2; params:%3")
                                   .arg(target, record.C, record.paramsString);
    return;
  }
  // The callback may run after this method has returned, when the caller's record can be gone, so
  // it owns a copy of the record and of the target.
  const domain::VelTorBridgeModel copy = record;
  auto callback = [copy, target](util::ApiResponse response) { OnApiResult(copy, target, std::move(response)); };
  dispatcher_->Dispatch(record, std::move(callback), result);
}

// Codes other than 1 and 2 count as success: for api "login", code 1 gives "login:fail " and code
// 7 gives "login:ok ".
QString AppletCommand::ErrMsgPrefix(const QString& api, int code) {
  switch (code) {
    case 2: return api + QStringLiteral(":cancel ");
    case 1: return api + QStringLiteral(":fail ");
    default: return api + QStringLiteral(":ok ");
  }
}

QString AppletCommand::CallbackScript(const domain::VelTorBridgeModel& record, const QString& target,
                                      const nlohmann::json& data) {
  const std::optional<CallbackScript::Handler> handler = HandlerOf(record, target);
  if (!handler) return QString();
  return CallbackScript::Build(*handler, record.callbackId, JsonUtil::Dump(data));
}

std::optional<CallbackScript::Handler> AppletCommand::HandlerOf(const domain::VelTorBridgeModel& record,
                                                                const QString& target) {
  if (target == QLatin1String(kTargetApplet)) {
    return record.pageModel.kind == domain::kPageService ? CallbackScript::kServiceHandler
                                                         : CallbackScript::kPageHandler;
  }
  if (target == QLatin1String(kTargetWebview)) return CallbackScript::kWebHandler;
  return std::nullopt;
}

void AppletCommand::OnApiResult(const domain::VelTorBridgeModel& record, const QString& target,
                                util::ApiResponse response) {
  nlohmann::json data = std::move(response.data);
  if (!data.is_object()) {
    // Modules answer with objects; anything else cannot carry errMsg and is not handed on.
    VT_LOG(Warning) << "AppletCommand result is not an object: " << record.C;
    data = nlohmann::json::object();
  }
  JsonUtil::PrependErrMsg(data, ErrMsgPrefix(record.C, response.code));

  const std::optional<CallbackScript::Handler> handler = HandlerOf(record, target);
  if (!handler) return;
  CallbackScript::Parts parts{*handler, QString::number(record.callbackId), JsonUtil::Dump(data)};
  // Built before parts is moved into the posting. The posting must stay in scope until the message
  // is posted, and paramsString must keep sharing this string's buffer, because
  // CallbackScript::Posted compares the text's address and not its content.
  const QString script = CallbackScript::Build(parts.handler, record.callbackId, parts.data);
  // The receivers hand this text to the view at once; the view may then deliver it as data.
  const CallbackScript::Posting posting(script, std::move(parts));
  domain::VelTorBridgeModel message;
  message.pageModel = record.pageModel;
  message.paramsString = script;
  if (target == QLatin1String(kTargetWebview)) {
    message.extraCommand = QStringLiteral("__execute_js_bridge");
    util::PostH5ToPageManager(message);
    return;
  }
  message.extraCommand = QStringLiteral("__execute_service_bridge");
  // A web entry page shares the service receiver, although HandlerOf gives it the page handler.
  const domain::PageType kind = record.pageModel.kind;
  if (kind == domain::kPageService || kind == domain::kPageWebEntry) {
    util::PostToServicePage(message);
  } else {
    util::PostToPageManager(message);
  }
}

}  // namespace com::quandrel::veltor::webview
