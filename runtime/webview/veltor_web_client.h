#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>
#include <QWebEnginePage>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "domain/page_model.h"
#include "webview/bridge_query_handler.h"
#include "webview/popup_catcher.h"

class QWebChannel;
class QWebEngineDownloadItem;
class QWidget;

namespace com::quandrel::veltor::webview {

class BridgeChannel;

// The browser page of one view: its bridge (channel object, query handler, command chain),
// its start script, its load signals, the operations other components call on a view, and
// the view's policies (dialogs, popups, permissions, downloads, navigation lock, the
// synchronous prompt road). Lives on the runtime's one profile; main thread only.
class VelTorWebClient : public QWebEnginePage {
  Q_OBJECT

 public:
  // How many windows a view's pages may have asked for and not yet given an address.
  static constexpr int kMaxPopups = 4;

  using ScriptDone = std::function<void(const QVariant& result)>;
  using JsCallback = std::function<void(const nlohmann::json& value)>;

  // `with_bridge` false: no channel and no bridge for this page (the developer-tools view).
  VelTorWebClient(std::shared_ptr<domain::PageModel> page_model, QObject* parent, const QString& start_script,
                  bool with_bridge = true);
  ~VelTorWebClient() override;

  // Runs the script in the main frame; dropped once the client is closing.
  void ExecuteJS(const QString& script);
  // The same, handing the script's completion value to `done` (not called when dropped).
  void ExecuteJS(const QString& script, ScriptDone done);
  // The same for a script that hands bridge traffic (an API's answer, an event) to the shown
  // document: dropped when that document may not use the bridge.
  void ExecuteBridgeJS(const QString& script);
  // "ServiceJSBridge.subscribeHandler(event, params, viewId);" and the page form with the own
  // id (for a web-page view, only to a document that may use the bridge).
  void ServiceSubscribeHandler(const QString& event, const QString& params, int64_t view_id);
  void PageSubscribeHandler(const QString& event, const QString& params);
  void AddJsCallback(int64_t id, JsCallback callback);
  void InvokeJsCallback(int64_t id, const nlohmann::json& value);
  void CloseAllBrowsers(bool force_close);
  bool CanGoBack() const;
  bool GoBack();
  // Loads the address (mapped by PageUrl) with extra request headers (a JSON object). False,
  // loading nothing, once the client is closing or when a header's name is no token or its
  // value holds CR, LF or NUL (HeaderRules), which would add lines of its own to the request.
  bool LoadRequest(const QString& url, const nlohmann::json& headers);
  bool IsClosing() const { return closing_; }
  // How long a window without an address lives from now on. Tests lengthen it: on a loaded
  // machine the engine may take longer to hand over a few windows than one of them lives.
  void SetPopupLifetime(int ms) { popup_lifetime_ms_ = ms; }

  // The address of a page view for its record (local pages flattened into the code folder).
  static QString PageLocalUrl(const domain::PageModel& page);

  const std::shared_ptr<domain::PageModel>& page_model() const { return page_model_; }
  const std::shared_ptr<BridgeQueryHandler>& query_handler() const { return query_handler_; }
  // Whether a document at `document` may use this view's bridge and be granted permissions.
  bool MayUseBridge(const QUrl& document) const;
  // Whether the main frame's document, the one the page's channel hears, may use the bridge
  // now. Neither address alone names it across a navigation: url() moves only a turn of the
  // event loop after the next document arrived (which runs by then), the history's current
  // entry moves with the arrival but names the target of a step back or forward from the
  // step's start. Each names the running document otherwise, so both must pass.
  bool ShownDocumentMayUseBridge() const;
  // Whether a frame load to `url` was reported as a redirect here (and not yet asked about);
  // forgets it. The view's request interceptor tells a server's redirect from a script's.
  bool TakeFrameRedirect(const QUrl& url);
  // Answers one bridge query of the document named by `token` (the bridge's callbacks).
  void AnswerQuery(const QString& token, double id, bool ok, int code, const QString& text);

  // What a view hands its page while a bridge query is served: a script, or an API answer for
  // one of the page's shared callback functions (handler > 0, with its id and JSON data).
  struct BatchItem {
    int handler = 0;
    QString script;  // always the item's text as script
    QString id;
    QString data;
  };
  // While a bridge query is served, what goes to this view (callback answers, scripts, the
  // answer) is collected instead of run; EndBatch hands the items over in order when the
  // outermost batch ends. The answer to the query being served (token, id) is kept apart as
  // data: TakeInlineAnswer hands it over ({ok, code, text}, empty when it was not answered
  // during the batch).
  void BeginBatch(const QString& token, double id);
  QVector<BatchItem> EndBatch();
  QVariantList TakeInlineAnswer();
  // The script that hands an answer to the document's bridge.
  static QString AnswerScript(const QString& token, double id, bool ok, int code, const QString& text);

  std::shared_ptr<QWidget> kept_widget_;

 signals:
  void DOMContentLoaded();
  void DomReady();
  void LoadingStateChange(bool can_go_back);
  void TitleChanged(const QString& title);
  void LoadingProgress(double progress);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;

 private:
  void ConnectSignals();
  void OnLoadFinished(bool ok);
  bool ShownDocumentAllowed() const;
  bool MayNavigate(const QUrl& url) const;
  // A window a document of this view asked to open: `url` is loaded in the view when the
  // document that opened it is the shown one and, for the runtime's own schemes, one that may
  // read them.
  void OnPopup(const QUrl& url, const QString& opener_origin);
  void OnFeaturePermission(const QUrl& origin, Feature feature);
  void OnDownload(QWebEngineDownloadItem* download);

  std::shared_ptr<domain::PageModel> page_model_;
  std::shared_ptr<BridgeQueryHandler> query_handler_;
  QWebChannel* channel_ = nullptr;
  BridgeChannel* bridge_ = nullptr;
  bool closing_ = false;
  int popup_lifetime_ms_ = PopupCatcher::kLifetimeMs;
  std::map<int64_t, JsCallback> js_callbacks_;
  QString start_script_;
  int batch_depth_ = 0;
  QVector<BatchItem> batch_;
  QString batch_token_;
  double batch_id_ = 0;
  QVariantList inline_answer_;
  // The main frame's navigation step in progress (cleared when a document arrives or the load
  // ends): the step a server's redirect comes from.
  QUrl main_step_;
  // Frame loads the engine reported as redirects into the runtime's schemes, newest last.
  QList<QUrl> frame_redirects_;
};

}  // namespace com::quandrel::veltor::webview
