#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/page_model.h"
#include "webview/veltor_web_client.h"

namespace com::quandrel::veltor::webview {

class BrowserView;

// The widget that hosts one browser view: turns its page record into the address to load,
// gives its page the start script, forwards the page's load signals, loads new pages into
// the same view and, for a web page inside an applet page, brings the host's cookies before
// the first request and reports titles to the host. Main thread only.
class VelTorWebView : public QWidget {
  Q_OBJECT

 public:
  // Which left button a page's bar shows.
  enum NaviType { kNaviNone = 0, kNaviBack = 1, kNaviHome = 2 };
  Q_ENUM(NaviType)

  // `with_bridge` false: the view's page gets no bridge (the developer-tools view).
  VelTorWebView(QWidget* parent, const domain::PageModel& model, int width, int height, bool with_bridge = true);
  ~VelTorWebView() override;

  // Loads another page into this view; the view id stays. Before the page exists the load
  // waits for it (each call once, in order).
  void LoadPage(const domain::PageModel& model);
  // The address for the current record, by its kind.
  QString BuildPageUrl() const { return BuildPageUrl(*page_model_); }
  static QString BuildPageUrl(const domain::PageModel& page);
  // The host's cookie answer applied for the page address `url`.
  void SetCookies(const QString& url, const nlohmann::json& answer);
  // The start script every view's main frame gets.
  static QString StartScript();

  VelTorWebClient* client() const { return client_; }
  // Whether the view's page is on the profile new views get (a pre-started runtime moves to
  // its applet's profile when it learns the applet; views made before stay where they were).
  bool OnCurrentProfile() const;
  BrowserView* browser() const { return browser_; }

  // Read and written by the page manager and the window chrome.
  QPointer<VelTorWebClient> client_;
  std::shared_ptr<domain::PageModel> page_model_;
  VelTorWebView* h5_webview_ = nullptr;   // the web-page view embedded in this page
  std::shared_ptr<QWidget> kept_widget_;  // owned with the view
  bool browser_created_ = false;
  bool unloaded_ = false;                 // set once the page was unloaded
  bool page_container_ = false;           // set by "pageContainerState"
  QString referrer_path_;                 // route of the page that was on top when this opened
  QString referrer_title_;
  QString title_;
  QString navi_bg_color_;                 // navigation-bar background colour, once set
  std::map<QString, nlohmann::json> page_options_;
  double loading_progress_ = 0;
  int64_t create_time_ = 0;

 signals:
  void LoadingProgress(double progress);
  void DOMContentLoaded();
  void TitleChanged(const QString& title);

 private:
  void Load(const QString& url);
  void RequestH5Cookies(const QString& url);
  void OnH5Title(const QString& title);

  BrowserView* browser_ = nullptr;
};

}  // namespace com::quandrel::veltor::webview

Q_DECLARE_METATYPE(com::quandrel::veltor::webview::VelTorWebView::NaviType)
