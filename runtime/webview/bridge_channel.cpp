/*
 * Takes a page's query into native code and hands back what that call produced. The query method
 * opens a batch on the client, runs the query handler, then collects the items gathered meanwhile
 * and the answer, if one was already given. Reply packs these into one JSON text; a page that
 * cannot run handed-back scripts gets them through runJavaScript instead.
 */
#include "webview/bridge_channel.h"

#include <QWebEngineScript>
#include <memory>

#include "app/script_literal.h"
#include "domain/json_util.h"
#include "webview/bridge_answer.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

using util::ScriptLiteral;

namespace {

// Handler 0 marks an item that exists only as script text; other numbers name a page function that
// can take the item as data.
bool HasScript(const QVector<VelTorWebClient::BatchItem>& items) {
  for (const VelTorWebClient::BatchItem& item : items) {
    if (item.handler == 0) return true;
  }
  return false;
}

}  // namespace

BridgeChannel::BridgeChannel(VelTorWebClient* client) : QObject(client), client_(client) {}

QString BridgeChannel::Reply(const QVariantList& answer, const QVector<VelTorWebClient::BatchItem>& items) {
  QString reply;
  reply.reserve(64 + items.size() * 64);
  reply.append(QLatin1Char('['));
  // Three entries mean the query was answered while it was served. Otherwise null holds the first
  // place, so that the items still start at index 1. A success with one API answer reads
  // [[true,0,"ok"],[2,"7",{}]].
  if (answer.size() == 3) {
    reply.append(QLatin1Char('[')).append(QLatin1String(answer[0].toBool() ? "true" : "false"));
    reply.append(QLatin1Char(',')).append(QString::number(answer[1].toInt())).append(QLatin1Char(','));
    reply.append(ScriptLiteral::Text(answer[2].toString())).append(QLatin1Char(']'));
  } else {
    reply.append(QLatin1String("null"));
  }
  for (const VelTorWebClient::BatchItem& item : items) {
    if (item.handler == 0) {
      reply.append(QLatin1String(",[0,")).append(ScriptLiteral::Text(item.script)).append(QLatin1Char(']'));
    } else {
      // The id is decimal digits and the data the command chain's compact JSON: both go in
      // as they are.
      reply.append(QLatin1String(",[")).append(QString::number(item.handler)).append(QLatin1String(",\""));
      reply.append(item.id).append(QLatin1String("\",")).append(item.data).append(QLatin1Char(']'));
    }
  }
  reply.append(QLatin1Char(']'));
  return reply;
}

QString BridgeChannel::query(const QString& token, double id, const QString& request, bool, bool inline_scripts) {
  if (client_->IsClosing()) return QString();
  auto answer = std::make_shared<BridgeAnswer>(client_, token, id);
  // The batch must be open before the handler runs, so that what the view is handed during the
  // call is gathered for this query.
  client_->BeginBatch(token, id);
  if (client_->ShownDocumentMayUseBridge()) {
    client_->query_handler()->OnQuery(request, answer);
  } else {
    answer->Failure(403, util::JsonUtil::Dump(nlohmann::json{{"errMsg", "forbidden"}}));
  }
  const QVector<VelTorWebClient::BatchItem> items = client_->EndBatch();
  const QVariantList inline_answer = client_->TakeInlineAnswer();
  // Answers as data need no script; scripts come back only to a page that can run them.
  if (inline_scripts || !HasScript(items)) return Reply(inline_answer, items);
  // Items with a handler number also run as scripts here, which keeps the whole batch in order.
  for (const VelTorWebClient::BatchItem& item : items) client_->runJavaScript(item.script, QWebEngineScript::MainWorld);
  if (inline_answer.size() == 3) {
    client_->runJavaScript(VelTorWebClient::AnswerScript(token, id, inline_answer[0].toBool(),
                                                         inline_answer[1].toInt(), inline_answer[2].toString()),
                           QWebEngineScript::MainWorld);
  }
  // Empty text makes the page's reply function return at once, so nothing runs twice.
  return QString();
}

void BridgeChannel::cancel(const QString&, double) { client_->query_handler()->OnQueryCanceled(); }

}  // namespace com::quandrel::veltor::webview
