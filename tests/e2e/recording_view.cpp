/*
 * Drives one web view, wired to a recording bridge, from a test. The constructor installs bridge
 * and shim before any load, since the shim is injected when a document is created. Values return
 * through the bridge: Run wraps the expression in a promise whose result the page hands to
 * __testReply, and the replied signal brings it back as JSON text.
 */
#include "recording_view.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "engine/engine_profile.h"

namespace {
constexpr int kWaitMs = 30000;
}

QJsonObject Json(const char* text) { return QJsonDocument::fromJson(text).object(); }

RecordingView::RecordingView() {
  page_ = new RecordingPage(com::quandrel::veltor::webview::EngineProfile::Get(), &view_);
  view_.setPage(page_);
  channel_.registerObject(QStringLiteral("bridge"), &bridge_);
  page_->setWebChannel(&channel_);
  QWebEngineScript shim;
  shim.setName(QStringLiteral("bridge-shim"));
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setWorldId(QWebEngineScript::MainWorld);
  shim.setSourceCode(BridgeShimScript());
  page_->scripts().insert(shim);
  view_.resize(480, 640);
  view_.show();
}

bool RecordingView::Load(const QUrl& url) {
  QSignalSpy finished(page_, &QWebEnginePage::loadFinished);
  page_->load(url);
  return finished.wait(kWaitMs) && finished.first().first().toBool();
}

bool RecordingView::WaitForRecords(int count) {
  QSignalSpy recorded(&bridge_, &RecordingBridge::recorded);
  while (bridge_.records().size() < count) {
    // The limit holds for each wait, so several slow records may take longer in total.
    if (!recorded.wait(kWaitMs)) return false;
  }
  return true;
}

QString RecordingView::Run(const QString& expression) {
  QSignalSpy replied(&bridge_, &RecordingBridge::replied);
  RunRaw(QStringLiteral("Promise.resolve((function () { return %1; })()).then(function (v) {"
                        " window.__testReply(JSON.stringify(v === undefined ? null : v)); });").arg(expression));
  // The reply may already have come while RunRaw's loop was running, so the spy is checked before
  // waiting.
  if (replied.isEmpty() && !replied.wait(kWaitMs)) return QString();
  return replied.first().first().toString();
}

QJsonValue RecordingView::RunJson(const QString& expression) {
  const QByteArray text = Run(expression).toUtf8();
  // A JSON document needs an array or object at its top, so 123456 is parsed as [123456]. After a
  // timeout the array is empty and the result is undefined.
  return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

void RecordingView::RunRaw(const QString& script) {
  QEventLoop loop;
  page_->runJavaScript(script, [&](const QVariant&) { loop.quit(); });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  loop.exec();
}
