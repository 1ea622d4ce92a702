#pragma once

#include <QObject>
#include <QPointer>

#include "domain/page_model.h"
#include "webview/veltor_web_view.h"

namespace com::quandrel::veltor::manager {

// One blank hidden view made ahead of need: its renderer starts while the program goes on
// with other work, and the next view that is wanted takes it over and loads its own page in
// it (the view keeps its id), as the page manager's preloaded view is taken by the next page.
// It serves only views of the current browser profile. Main thread only.
class SpareView : public QObject {
  Q_OBJECT

 public:
  // How long a taken spare's blank page may still take before the new page loads anyway.
  static constexpr int kBlankWaitMs = 3000;

  explicit SpareView(QObject* parent = nullptr);
  ~SpareView() override;

  // Makes the spare when there is none.
  void Prepare();
  // The spare, loading `model` at width x height, when there is one on the current profile;
  // else null (the caller makes a view of its own). The spare is then gone. Until its blank
  // page has loaded, the view keeps the spare's model and reports no load of its own.
  webview::VelTorWebView* Take(const domain::PageModel& model, int width, int height);
  // Deletes the spare, if any: nothing will take it any more.
  void Release();
  bool Ready() const;

 signals:
  // The spare's blank page has ended its load: its renderer is up.
  void Loaded();

 private:
  QPointer<webview::VelTorWebView> view_;
  bool blank_ended_ = false;
};

}  // namespace com::quandrel::veltor::manager
