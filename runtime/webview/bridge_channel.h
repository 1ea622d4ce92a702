#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVector>

#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

// The object a view publishes on its channel as "veltorBridge": the page's queries enter
// here and go to the view's query handler, with a router callback that answers the asking
// document once. Documents the view may not serve are answered Failure(403).
class BridgeChannel : public QObject {
  Q_OBJECT

 public:
  explicit BridgeChannel(VelTorWebClient* client);

  // What the view hands its page while the query is served comes back with the reply, a
  // JSON text: [answer, item...] with answer [ok, code, text] (null when the query was not
  // answered yet) and each item either [0, script] or [handler, id, data], an API answer for
  // one of the page's callback functions (CallbackScript's numbers). The page runs the items
  // in order, then takes the answer. `inline_scripts`: the page can run scripts handed back
  // (its policy allows eval); otherwise, when there are scripts, everything runs in the page
  // one by one, the answer last, and the reply is empty.
  Q_INVOKABLE QString query(const QString& token, double id, const QString& request, bool persistent,
                            bool inline_scripts);
  Q_INVOKABLE void cancel(const QString& token, double id);

  static QString Reply(const QVariantList& answer, const QVector<VelTorWebClient::BatchItem>& items);

 private:
  VelTorWebClient* client_;
};

}  // namespace com::quandrel::veltor::webview
