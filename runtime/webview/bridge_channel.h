#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace com::quandrel::veltor::webview {

class VelTorWebClient;

// The object a view publishes on its channel as "veltorBridge": the page's queries enter
// here and go to the view's query handler, with a router callback that answers the asking
// document once. Documents the view may not serve are answered Failure(403).
class BridgeChannel : public QObject {
  Q_OBJECT

 public:
  explicit BridgeChannel(VelTorWebClient* client);

  // `inline_scripts`: the page can run scripts handed back in the answer (its policy allows
  // eval); the scripts produced while serving the query then come back as the result
  // {"scripts": [...], "answer": [ok, code, text]}, and the page runs them in order before it
  // takes the answer. Otherwise they run in the page one by one, the answer last.
  Q_INVOKABLE QVariantMap query(const QString& token, double id, const QString& request, bool persistent,
                                bool inline_scripts);
  Q_INVOKABLE void cancel(const QString& token, double id);

 private:
  VelTorWebClient* client_;
};

}  // namespace com::quandrel::veltor::webview
