#pragma once

#include <QString>

class QWebEngineProfile;

namespace com::quandrel::veltor::webview {

// The page side of the asynchronous bridge, injected into every frame of every document
// before the document's own scripts run. It defines VelTorExecuteCommandAsync({request,
// persistent, onSuccess(response), onFailure(code, message)}) -> id and
// CancelVelTorExecuteCommandAsync(id). The top frame talks to its view's channel object
// "veltorBridge" and queues calls until the channel is up; a sub-frame relays through
// window.top.postMessage, the top frame serves only sub-frames of its own origin and answers
// the asking frame alone. Native answers arrive as __veltorBridgeAnswer(token, id, ok, code,
// text), run in the top frame; the token names the document, so an answer meant for an
// earlier document of the view is ignored.
class BridgeShim {
 public:
  static constexpr const char kChannelObject[] = "veltorBridge";
  static constexpr const char kAnswerFunction[] = "__veltorBridgeAnswer";

  // The channel library and the shim, as one script.
  static QString Source();
  // Injects the source through the render app's seam; once per profile.
  static void Install(QWebEngineProfile* profile);
};

}  // namespace com::quandrel::veltor::webview
