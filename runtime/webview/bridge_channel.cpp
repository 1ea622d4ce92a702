#include "webview/bridge_channel.h"

#include <QWebEngineScript>
#include <memory>

#include "domain/json_util.h"
#include "webview/bridge_answer.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

BridgeChannel::BridgeChannel(VelTorWebClient* client) : QObject(client), client_(client) {}

QVariantMap BridgeChannel::query(const QString& token, double id, const QString& request, bool,
                                 bool inline_scripts) {
  if (client_->IsClosing()) return QVariantMap();
  auto answer = std::make_shared<BridgeAnswer>(client_, token, id);
  client_->BeginBatch(token, id);
  if (client_->ShownDocumentMayUseBridge()) {
    client_->query_handler()->OnQuery(request, answer);
  } else {
    answer->Failure(403, util::JsonUtil::Dump(nlohmann::json{{"errMsg", "forbidden"}}));
  }
  QStringList scripts = client_->EndBatch();
  const QVariantList inline_answer = client_->TakeInlineAnswer();
  if (inline_scripts) {
    QVariantMap reply{{QStringLiteral("scripts"), scripts}};
    if (!inline_answer.isEmpty()) reply.insert(QStringLiteral("answer"), inline_answer);
    return reply;
  }
  if (inline_answer.size() == 3) {
    scripts << VelTorWebClient::AnswerScript(token, id, inline_answer[0].toBool(), inline_answer[1].toInt(),
                                             inline_answer[2].toString());
  }
  for (const QString& script : scripts) client_->runJavaScript(script, QWebEngineScript::MainWorld);
  return QVariantMap();
}

void BridgeChannel::cancel(const QString&, double) { client_->query_handler()->OnQueryCanceled(); }

}  // namespace com::quandrel::veltor::webview
