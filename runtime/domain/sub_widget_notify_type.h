#pragma once

#include <QMetaType>
#include <cstdint>

namespace com::quandrel::veltor::domain {

// What a chrome widget reports to the applet window through its SubWidgetNotify signal
// (type, QVariant data). Values 8 to 12 are not used; the window logs them as unhandled.
enum SubWidgetNotifyType : int32_t {
  kBack = 0,              // null data
  kHome = 1,              // null data
  kClose = 2,             // null data
  kHideMaskLayer = 3,     // null data
  kMaximize = 4,          // null data
  kMinimize = 5,          // null data
  kRestart = 6,           // null data
  kShowMoreMenu = 7,      // null data
  kMenuItemClicked = 13,  // QVariantList [item id, item type as decimal text]
  kSwitchTab = 14,        // the tab's page path
  kOpenDebug = 15,        // null data
  kCloseDebug = 16,       // null data
  kClearCache = 17,       // null data
  kShowCoverPage = 18,    // the page to cover the window with (a widget pointer)
  kHideCoverPage = 19,    // null data
};

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::SubWidgetNotifyType)
