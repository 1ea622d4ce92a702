/*
 * Records what page scripts send and gives fixed answers. Asynchronous requests arrive through the
 * web channel in query, synchronous ones as a JavaScript prompt. The shim script connects the page
 * functions to the channel's "bridge" object and holds each query under its id until it is
 * answered or cancelled.
 */
#include "recording_bridge.h"

#include <QFile>
#include <QJsonDocument>

void RecordingBridge::query(double id, const QString& request, bool) {
  const QJsonDocument document = QJsonDocument::fromJson(request.toUtf8());
  records_.append(document.isObject() ? document.object() : QJsonObject{{"text", request}});
  // The record is stored before either signal goes out, so a test woken by recorded finds it in
  // records().
  emit answered(id, true, 0, QStringLiteral("ok"));
  emit recorded();
}

void RecordingBridge::cancel(double) {}

bool RecordingPage::javaScriptPrompt(const QUrl&, const QString& message, const QString& default_value,
                                     QString* result) {
  const QJsonObject request = QJsonDocument::fromJson(default_value.toUtf8()).object();
  prompts.append(QJsonObject{{"message", message}, {"request", request}});
  // Other prompts are recorded too but count as dismissed, so the script gets null.
  if (message != QLatin1String("invoke")) return false;
  // A request with "C" set to "getStorageSync" gets {"errMsg":"getStorageSync:ok","value":1}.
  const QJsonObject answer{{"errMsg", request.value("C").toString() + QStringLiteral(":ok")}, {"value", 1}};
  *result = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
  return true;
}

// The channel's client script comes first because the shim creates a QWebChannel as soon as it
// runs. Calls made earlier are sent in order once the channel opens, without those cancelled
// meanwhile.
QString BridgeShimScript() {
  QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  channel.open(QIODevice::ReadOnly);
  return QString::fromUtf8(channel.readAll()) + QStringLiteral(R"JS(
(function () {
  'use strict';
  var queued = [];
  var waiting = {};
  var bridge = null;
  var next = 1;
  var replies = [];
  window.__testReply = function (text) {
    if (bridge) bridge.reply(text); else replies.push(text);
  };
  function forward(id, query) {
    bridge.query(id, String(query.request), !!query.persistent);
  }
  window.VelTorExecuteCommandAsync = function (query) {
    var id = next++;
    waiting[id] = query;
    if (bridge) forward(id, query); else queued.push(id);
    return id;
  };
  window.CancelVelTorExecuteCommandAsync = function (id) {
    delete waiting[id];
    if (bridge) bridge.cancel(id);
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.answered.connect(function (id, ok, code, text) {
      var query = waiting[id];
      delete waiting[id];
      if (!query) return;
      if (ok && query.onSuccess) query.onSuccess(text);
      if (!ok && query.onFailure) query.onFailure(code, text);
    });
    queued.splice(0).forEach(function (id) {
      if (waiting[id]) forward(id, waiting[id]);
    });
    replies.splice(0).forEach(function (text) {
      bridge.reply(text);
    });
  });
})();
)JS");
}
