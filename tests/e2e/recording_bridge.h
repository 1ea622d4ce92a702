#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QWebEnginePage>

// The bridge object of one view as the runtime's bridge has it (query, cancel, answered),
// recording every request instead of handling it. Each query is answered "ok" at once.
class RecordingBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  Q_INVOKABLE void query(double id, const QString& request, bool persistent);
  Q_INVOKABLE void cancel(double id);
  // How a test's script hands back a value (window.__testReply(text) in the page).
  Q_INVOKABLE void reply(const QString& text) { emit replied(text); }

  // The requests so far, parsed (a request that is not JSON is kept as {"text": ...}).
  const QList<QJsonObject>& records() const { return records_; }
  void clear() { records_.clear(); }

 signals:
  void answered(double id, bool ok, int code, const QString& text);
  void recorded();
  void replied(const QString& text);

 private:
  QList<QJsonObject> records_;
};

// A page that records the synchronous road: prompt("invoke", request) is answered with a
// fixed result for the request's API name.
class RecordingPage : public QWebEnginePage {
  Q_OBJECT

 public:
  using QWebEnginePage::QWebEnginePage;

  QList<QJsonObject> prompts;

 protected:
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;
};

// The script that every view of the test gets at document creation: the channel's client
// script and the page functions of the asynchronous road, which queue calls until the
// channel is up.
QString BridgeShimScript();
