#pragma once

#include <QPointer>
#include <QString>

#include "domain/router_callback.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

// The router callback of one bridge query: answers the asking document at most once, and
// not at all once its view is gone.
class BridgeAnswer : public domain::RouterCallback {
 public:
  BridgeAnswer(VelTorWebClient* client, QString token, double id)
      : client_(client), token_(std::move(token)), id_(id) {}

  void Success(const QString& response) override { Answer(true, 0, response); }
  void Failure(int code, const QString& message) override { Answer(false, code, message); }

 private:
  void Answer(bool ok, int code, const QString& text) {
    if (answered_) return;
    answered_ = true;
    if (client_) client_->AnswerQuery(token_, id_, ok, code, text);
  }

  QPointer<VelTorWebClient> client_;
  QString token_;
  double id_;
  bool answered_ = false;
};

}  // namespace com::quandrel::veltor::webview
