#pragma once

#include <QMetaType>
#include <cstdint>

namespace com::quandrel::veltor::manager {

// What the service page, the window and the page manager tell each other through the applet
// manager: each emits NotifyOther(type, data) and the manager hands it to the other two.
enum NotifyType : int32_t {
  kLaunch = 0,               // app.json parsed from "custom_event_serviceStart"; no data
  kExitMiniProgram = 1,      // the applet asked to exit; no data
  kShowWindow = 2,           // a pending start adopted its applet; the previous app id (QString)
  kPageViewReady = 3,        // a page view is ready; no data
  kFirstViewReady = 4,       // the first page view is ready; no data
  kWebviewEvent = 5,         // "custom_event_webviewEvent" of the service; VelTorBridgeModel
  kServiceCustomEvent = 6,   // any other custom event of the service; VelTorBridgeModel
  kViewMessage = 7,          // a record for the page layer; VelTorBridgeModel
  kRunServiceScript = 8,     // a script for the service view; QString
  kServiceSubscribe = 9,     // [event, params JSON text, view id as decimal text]
  kSetNaviType = 10,         // a web-page view's back navigation changed; NaviType
  kCloseWindow = 11,         // a web-page view asked to close; no data
  kSetPageTitle = 12,        // [title, VelTorWebView*]
  kHideTitleLoading = 13,    // no data
  kInitTabBar = 14,          // the main package was opened; no data
  kShowBlankLoading = 15,    // bool: show the blank loading page (true) or the pages
};

// Which component a relayed notification came from (the receivers do not use it).
enum NotifyFrom : int32_t {
  kFromWindow = 0,
  kFromServicePage = 1,
  kFromPageManager = 2,
};

}  // namespace com::quandrel::veltor::manager

Q_DECLARE_METATYPE(com::quandrel::veltor::manager::NotifyType)
Q_DECLARE_METATYPE(com::quandrel::veltor::manager::NotifyFrom)
