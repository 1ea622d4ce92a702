/*
 * Checks a custom bridge request against the view that sent it, then picks the handler by command
 * name. Choosing a picture and reading the privacy record go through WindowServices hooks that may
 * be unset; feedback and picture uploads need the server client. Their results can arrive later,
 * so the router callback is kept alive by shared pointers in the lambdas or in the waiting list.
 * Where a late result has to come back into the manager, a QPointer guards against its having been
 * destroyed.
 */
#include "manager/webview_callback_manager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>

#include "api/feedback_info.h"
#include "api/veltor_open_api.h"
#include "app/path_util.h"
#include "app/veltor_service.h"
#include "domain/api_callbacks.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "domain/router_callback.h"
#include "manager/app_window.h"
#include "manager/window_services.h"
#include "widgets/veltor_feedback_widget.h"

namespace com::quandrel::veltor::manager {

namespace JsonUtil = util::JsonUtil;

namespace {

const char kFeedbackContext[] = "com::quandrel::veltor::widgets::VeltorFeedbackWidget";

// A request may carry no router callback; its answer is then dropped, so callers need no check of
// their own.
void Reply(const std::shared_ptr<domain::RouterCallback>& answer, const nlohmann::json& value) {
  if (answer) answer->Success(JsonUtil::Dump(value));
}

QString Translate(const char* context, const char* key, const char* disambiguation = nullptr) {
  return QCoreApplication::translate(context, key, disambiguation);
}

// The code doubles as the translation key. Qt returns the key itself when it finds no translation,
// so the page then shows the code as the error text.
nlohmann::json ErrorAnswer(const char* code) {
  return {{"errcode", code}, {"error", Translate(kFeedbackContext, code).toStdString()}};
}

}  // namespace

WebviewCallbackManager::WebviewCallbackManager(api::VeltorOpenApi* open_api, AppWindow* window, QObject* parent)
    : QObject(parent), server_client_(open_api), window_(window) {}

bool WebviewCallbackManager::IsOwnedBySender(const VelTorBridgeModel& model) {
  const domain::PageModel& sender = model.pageModel;
  if (model.command == QLatin1String("MoreMenuHandlerList")) return sender.kind == domain::kPageService;
  // Both tests are needed: another built-in view may have a different address, and a matching path
  // in a view of another kind does not count.
  return sender.kind == domain::kPageBuiltIn && sender.path == widgets::VeltorFeedbackWidget::Address();
}

void WebviewCallbackManager::OnCustomMessage(const VelTorBridgeModel& model) {
  const QString& command = model.command;
  // Ownership is settled before the dispatch, so the handlers below do not look at the sender
  // again. A new command that belongs to a view other than the feedback page needs its own case in
  // IsOwnedBySender, or it ends here with 403.
  if (!IsOwnedBySender(model)) {
    VT_LOG(Warning) << "custom command refused:" << command << "from view kind" << int(model.pageModel.kind);
    if (model.routerCallback) {
      model.routerCallback->Failure(403, JsonUtil::Dump(nlohmann::json{{"errMsg", "forbidden"}}));
    }
    return;
  }
  if (command == QLatin1String("sendFeedback")) {
    SendFeedback(model);
  } else if (command == QLatin1String("selectFeedbackImage")) {
    SelectFeedbackImage(model);
  } else if (command == QLatin1String("closeFeedback")) {
    if (window_ != nullptr) window_->RemoveCoverWidget();
    Reply(model.routerCallback, {{"result", "ok"}});
  } else if (command == QLatin1String("getAppletNameAndIcon")) {
    const service::VelTorService& context = service::VelTorService::GetInstance();
    Reply(model.routerCallback,
          {{"appletName", context.applet_.name.toStdString()},
           {"appletIcon", (util::PathUtil::MakeAppletCodeDir() + QStringLiteral("/logo.png")).toStdString()}});
  } else if (command == QLatin1String("getAboutPageData")) {
    GetAboutPageData(model);
  } else if (command == QLatin1String("getAboutPageLanguage")) {
    Reply(model.routerCallback, AboutPageLanguage());
  } else if (command == QLatin1String("MoreMenuHandlerList")) {
    if (window_ != nullptr) window_->UpdateMoreMenuHandlerList(model.data);
  }
}

void WebviewCallbackManager::SendFeedback(const VelTorBridgeModel& model) {
  // Every request is answered, a refused one too: the page waits for the answer with its
  // submit button off.
  if (!JsonUtil::IsValid(model.data.toStdString())) {
    VT_LOG(Warning) << "sendFeedback: the data is not JSON";
    Reply(model.routerCallback, {{"errcode", "VZ_PARAM_ERROR"}, {"error", "feedback data is not JSON"}});
    return;
  }
  if (server_client_ == nullptr) {
    Reply(model.routerCallback, {{"errcode", "VZ_SERVICE_EXCEPTION"}, {"error", "no platform server client"}});
    return;
  }
  // The validity check above lets through JSON that is not an object, such as a bare number, hence
  // the object test before the images are read.
  const nlohmann::json data = JsonUtil::Parse(model.data.toStdString());
  const service::VelTorService& context = service::VelTorService::GetInstance();
  api::FeedbackInfo info;
  info.type = JsonUtil::GetQString(data, "type");
  info.subType = JsonUtil::GetQString(data, "sub_type");
  info.desc = JsonUtil::GetQString(data, "desc");
  if (data.is_object() && data.contains("images") && data.at("images").is_array()) {
    for (const nlohmann::json& image : data.at("images")) {
      // Elements that are not texts are skipped, and the others keep their order.
      if (image.is_string()) info.screenShot.append(QString::fromStdString(image.get<std::string>()));
    }
  }
  info.appId = context.GetConfig().app_id_;
  info.appName = context.applet_.name;
  info.bindName = QStringLiteral("桌面端应用");
  info.appVersion = context.applet_.version;
  info.sdkVersion = QLatin1String(api::VeltorOpenApi::kSdkVersion);
  info.sysType = QSysInfo::productType();
  info.deviceBrand = QSysInfo::productType();
  info.deviceModel = QSysInfo::prettyProductName();
  info.contactWay = JsonUtil::GetQString(data, "contact_way");
  std::shared_ptr<domain::RouterCallback> answer = model.routerCallback;
  // The lambda holds the router callback and not the manager, so the page can still be answered
  // after the manager is gone.
  server_client_->AddFeedback(info, [answer](const nlohmann::json& result) { Reply(answer, result); });
}

void WebviewCallbackManager::SelectFeedbackImage(const VelTorBridgeModel& model) {
  std::shared_ptr<domain::RouterCallback> answer = model.routerCallback;
  // The picture passes through three stages: the chooser, the checks in OnImageChosen, and the
  // upload. The same router callback travels along, and the stage that fails answers with its
  // error code.
  const auto& choose = WindowServices::Get().choose_image;
  if (!choose) {
    Reply(answer, ErrorAnswer("VZ_SELECT_ERROR"));
    return;
  }
  QPointer<WebviewCallbackManager> self(this);
  auto callbacks = std::make_shared<util::ApiCallbacks>(
      [self, answer](const util::ApiResponse& response) {
        // The success path needs the manager for its checks and its server client, so it is
        // guarded; the failure path answers without it.
        if (self) self->OnImageChosen(answer, response.data);
      },
      [answer](const util::ApiResponse&) { Reply(answer, ErrorAnswer("VZ_SELECT_ERROR")); }, [] {});
  choose(QStringLiteral("image"), {{"count", 1}}, callbacks);
}

void WebviewCallbackManager::OnImageChosen(const std::shared_ptr<domain::RouterCallback>& answer,
                                           const nlohmann::json& result) {
  // The object test comes first because value() throws on any other JSON type. A result that is
  // not an object becomes null and fails the array tests below.
  const nlohmann::json paths = result.is_object() ? result.value("tempFilePaths", nlohmann::json()) : nullptr;
  const nlohmann::json files = result.is_object() ? result.value("tempFiles", nlohmann::json()) : nullptr;
  // Paths and files are parallel lists, and one picture was asked for, so the first element of
  // each is used. The tests run from the outside in, since at(0) throws on an empty array.
  if (!paths.is_array() || paths.empty() || !paths.at(0).is_string() || !files.is_array() || files.empty() ||
      !files.at(0).is_object() || !files.at(0).contains("size") || !files.at(0).at("size").is_number()) {
    Reply(answer, ErrorAnswer("VZ_SELECT_ERROR"));
    return;
  }
  const QString path = QString::fromStdString(paths.at(0).get<std::string>());
  const int64_t size = JsonUtil::GetInt64(files.at(0), "size", 0);
  // The limit itself is still accepted: 10485760 bytes go on to the upload, 10485761 are answered
  // with the size error.
  if (size > kMaxPictureBytes) {
    Reply(answer, ErrorAnswer("VZ_SIZE_ERROR"));
    return;
  }
  const QString local = util::PathUtil::ConvertPath(path);
  // The upload of a file that is gone sends nothing and never calls back: answered here.
  if (local.isEmpty() || !QFileInfo(local).isFile() || server_client_ == nullptr) {
    Reply(answer, ErrorAnswer("VZ_SELECT_ERROR"));
    return;
  }
  // The upload reads the converted local path, but the page gets back the path the chooser
  // reported, which is the form it was given in.
  server_client_->UploadFile(local, QString(), [answer, path](const nlohmann::json& uploaded) {
    nlohmann::json reply = uploaded;
    if (reply.is_object()) {
      // Indexing inserts a null "data" when the key is absent, and the next line makes it an
      // object, so {} becomes {"data": {"file_path": ...}}. A "data" of another type is left as it
      // came.
      nlohmann::json& data = reply["data"];
      if (data.is_null()) data = nlohmann::json::object();
      if (data.is_object()) data["file_path"] = path.toStdString();
    }
    Reply(answer, reply);
  });
}

void WebviewCallbackManager::GetAboutPageData(const VelTorBridgeModel& model) {
  // The request is queued before the size is tested: a size of 1 means that this one starts the
  // fetch, while a second or third only waits. The list is emptied in AnswerAboutPageData alone,
  // and until then no new fetch starts.
  about_waiting_.push_back(model.routerCallback);
  // One request for the record at a time; every page waiting then gets its answer.
  if (about_waiting_.size() > 1) return;
  QPointer<WebviewCallbackManager> self(this);
  auto done = [self](const nlohmann::json& data) {
    if (self) self->AnswerAboutPageData(data);
  };
  const auto& about = WindowServices::Get().about_page_privacy_data;
  if (about) {
    about(done);
  } else {
    // Without a provider the pages get an empty object. Queueing it lets this call return before
    // the answer goes out, and Qt drops the queued call if the manager is destroyed first.
    QMetaObject::invokeMethod(this, [done] { done(nlohmann::json::object()); }, Qt::QueuedConnection);
  }
}

void WebviewCallbackManager::AnswerAboutPageData(const nlohmann::json& data) {
  std::vector<std::shared_ptr<domain::RouterCallback>> waiting;
  // The list is emptied before any answer goes out. A request that comes in while the loop runs
  // therefore lands in a fresh list and starts its own fetch, and the loop never walks a vector
  // that is growing.
  waiting.swap(about_waiting_);
  for (const std::shared_ptr<domain::RouterCallback>& answer : waiting) Reply(answer, data);
}

nlohmann::json WebviewCallbackManager::AboutPageLanguage() {
  // Both texts are looked up at the time of the call, so they follow the translator installed
  // then.
  return {{"language", Translate("", "language", "global").toStdString()},
          {"languageData", Translate("com::quandrel::veltor::widgets::VeltorAboutWidget", "webview").toStdString()}};
}

}  // namespace com::quandrel::veltor::manager
