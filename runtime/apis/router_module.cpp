/*
 * Sorts navigation calls by who handles them: script loading is done here, the container state
 * goes to the page manager, and the rest are posted to the service page as router messages. Only
 * LoadJsFiles produces a result itself, written into the synchronous slot.
 */
#include "apis/router_module.h"

#include "app/message_posting.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "storage/app_pkg_manager.h"

namespace com::quandrel::veltor::service {

RouterModule::RouterModule(std::shared_ptr<domain::PageModel> page)
    : ApiModule(std::move(page)),
      apis_{QStringLiteral("navigateTo"), QStringLiteral("navigateBack"), QStringLiteral("reLaunch"),
            QStringLiteral("switchTab"),  QStringLiteral("redirectTo"),   QStringLiteral("loadJsFiles"),
            QStringLiteral("pageContainerState")} {}

QStringList RouterModule::GetApis() const { return apis_; }

void RouterModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  if (request.C == QLatin1String("loadJsFiles")) {
    // The scripts are answered only where a synchronous answer is read.
    if (sync_result == nullptr) return Fail(request, QStringLiteral("sync only"));
    return LoadJsFiles(request, sync_result);
  }
  // Returns before the router marker is set, so this request travels without it.
  if (request.C == QLatin1String("pageContainerState")) {
    util::PostToPageManager(request);
    return;
  }
  // All remaining names arrive here; the marker has to be in place before the post.
  request.extraCommand = QStringLiteral("__router_message__");
  util::PostToServicePage(request);
}

void RouterModule::LoadJsFiles(const domain::VelTorBridgeModel& request, nlohmann::json* sync_result) {
  const nlohmann::json params = Params(request);
  VT_LOG(Debug).noquote() << "kApiLoadJsFiles: " + request.paramsString;
  const nlohmann::json paths = util::JsonUtil::GetValue(params, "paths");
  // The slot is left untouched in this case, so it gains no "scripts" key.
  if (!paths.is_array()) {
    VT_LOG(Critical).noquote() << "kApiLoadJsFiles paths fail";
    return;
  }
  nlohmann::json scripts = nlohmann::json::array();
  for (const nlohmann::json& item : paths) {
    // An element that is not a text names no file.
    const std::string path = item.is_string() ? item.get<std::string>() : std::string();
    std::string content;
    // An empty path skips the package lookup and leaves the content empty.
    if (!path.empty()) manager::AppPkgManager::GetInstance().LoadContent(path, &content);
    if (content.empty()) {
      VT_LOG(Error).noquote() << "kApiLoadJsFiles read empty file: " + QString::fromStdString(path);
    }
    // Pushed even when empty, so that results line up with the paths by index: ["a.js", 5] gives
    // two texts, the second one empty.
    scripts.push_back(std::move(content));
  }
  util::JsonUtil::Set(*sync_result, QStringLiteral("scripts"), std::move(scripts));
}

}  // namespace com::quandrel::veltor::service
