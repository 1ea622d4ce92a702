#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineView>

#include "recording_bridge.h"

// A JSON object from its text.
QJsonObject Json(const char* text);

// A shown view with its own recording bridge and the shim of the asynchronous road. Waits
// are bounded (30 s) and end on signals.
class RecordingView {
 public:
  RecordingView();
  bool Load(const QUrl& url);
  // Waits until at least `count` requests were recorded.
  bool WaitForRecords(int count);
  // Runs a script expression and returns its value as JSON text; a promise is awaited.
  QString Run(const QString& expression);
  QJsonValue RunJson(const QString& expression);
  void RunRaw(const QString& script);

  RecordingBridge& bridge() { return bridge_; }
  RecordingPage& page() { return *page_; }

 private:
  QWebEngineView view_;
  RecordingPage* page_;
  QWebChannel channel_;
  RecordingBridge bridge_;
};
