#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>

#include "domain/veltor_bridge_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

// Why a page leaves the stack. Any other value is refused.
enum PopType : int32_t {
  kPopReLaunch = 0,
  kPopRedirect = 1,
  kPopBack = 2,
  kPopSwitchTab = 3,
};

// One queued navigation while it runs.
struct RouteEvent {
  explicit RouteEvent(domain::VelTorBridgeModel model) : request(std::move(model)) {}

  domain::VelTorBridgeModel request;
  QString errMsg;
  bool silent = false;        // native requests: the end calls no callback
  int32_t animation = 0;      // 0 none, 1 forward, 2 back
  bool unloadPrevious = false;
  QPointer<webview::VelTorWebView> previousTop;
  QPointer<webview::VelTorWebView> newTop;
  // The view this event made and waits for: only its "__DOMReady" ends the event (0: none).
  int64_t awaitedViewId = 0;
  // Set once the event's end has begun (success or failure); later ends are ignored.
  bool ended = false;
  // Set once the end has run completely.
  bool finished = false;
  // The first page's event of the launch (no request of its own).
  bool launch = false;
};

}  // namespace com::quandrel::veltor::manager
