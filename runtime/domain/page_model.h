#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::domain {

// What a browser view is.
enum PageType : int32_t {
  kPageService = 0,    // the hidden service view of the applet
  kPageNormal = 1,     // an applet page (navigateTo, redirectTo, the first page)
  kPageTab = 2,        // a tab page (its path is in the app.json tab list)
  kPageWebView = 3,    // a web-page view inside a page; carries its host page's id
  kPagePreview = 4,    // the preview window's view
  kPageRaw = 5,        // never created; the view's URL rule loads its path unchanged
  kPageBuiltIn = 6,    // a built-in page or tool view (about, feedback, privacy guide, dev tools)
  kPageNotFound = 7,   // the first page when the launch path is not in the app.json page list
  kPagePreloaded = 8,  // a preloaded blank view waiting to become the next page
  kPageWebEntry = 9,   // the entry view of a web-page applet
};

// Identifies one browser view and says what it shows. Built by whoever creates the view and
// then shared (std::shared_ptr) by the view, its client, its bridge handlers and its API
// modules; read on the main thread, and only read on the engine's IO thread.
struct PageModel {
  PageModel() = default;
  PageModel(int64_t id, QString path, QString url, QString open_type, QString query, PageType kind);

  // path + "?" + query when the query is not empty, else path.
  QString FullPath() const;

  // Registers the record with Qt's meta-type system under the name "PageModel".
  static void RegisterMetaType();

  PageType kind = kPageNormal;
  int64_t id = 0;
  QString path;      // package pages: the page path without "/" and ".html"; web-page views: the address
  QString url;       // blank and tool views: the address they load
  QString openType;  // package pages: the route that opened them; the service view: "old" when re-created
  QString query;     // package pages: the route's query; web-page views: the request-header text
};

// The next view id of the process: 100000000 first, then one more each time. Thread-safe.
int64_t NextViewId();

}  // namespace com::quandrel::veltor::domain

Q_DECLARE_METATYPE(com::quandrel::veltor::domain::PageModel)
