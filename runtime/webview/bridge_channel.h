#pragma once

#include <QObject>
#include <QString>

namespace com::quandrel::veltor::webview {

class VelTorWebClient;

// The object a view publishes on its channel as "veltorBridge": the page's queries enter
// here and go to the view's query handler, with a router callback that answers the asking
// document once. Documents the view may not serve are answered Failure(403).
class BridgeChannel : public QObject {
  Q_OBJECT

 public:
  explicit BridgeChannel(VelTorWebClient* client);

  Q_INVOKABLE void query(const QString& token, double id, const QString& request, bool persistent);
  Q_INVOKABLE void cancel(const QString& token, double id);

 private:
  VelTorWebClient* client_;
};

}  // namespace com::quandrel::veltor::webview
