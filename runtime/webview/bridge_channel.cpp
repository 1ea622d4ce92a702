#include "webview/bridge_channel.h"

#include <memory>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "webview/bridge_answer.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

BridgeChannel::BridgeChannel(VelTorWebClient* client) : QObject(client), client_(client) {}

void BridgeChannel::query(const QString& token, double id, const QString& request, bool) {
  auto answer = std::make_shared<BridgeAnswer>(client_, token, id);
  if (client_->IsClosing()) return;
  if (!client_->MayUseBridge(client_->url())) {
    VT_LOG(Warning) << "bridge refused for document" << client_->url().toString();
    answer->Failure(403, util::JsonUtil::Dump(nlohmann::json{{"errMsg", "forbidden"}}));
    return;
  }
  client_->query_handler()->OnQuery(request, answer);
}

void BridgeChannel::cancel(const QString&, double) { client_->query_handler()->OnQueryCanceled(); }

}  // namespace com::quandrel::veltor::webview
