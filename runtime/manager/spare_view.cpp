#include "manager/spare_view.h"

#include <QTimer>
#include <memory>

#include "domain/log_category.h"
#include "engine/engine_profile.h"

namespace com::quandrel::veltor::manager {

SpareView::SpareView(QObject* parent) : QObject(parent) {}

SpareView::~SpareView() { Release(); }

void SpareView::Prepare() {
  if (view_ || webview::EngineProfile::Get() == nullptr) return;
  const domain::PageModel model(domain::NextViewId(), QString(), QString(), QString(), QString(),
                                domain::kPagePreloaded);
  blank_ended_ = false;
  view_ = new webview::VelTorWebView(nullptr, model, 0, 0);
  // Its end, whether the blank page loaded or not: no later report of it can come then.
  connect(view_->client(), &QWebEnginePage::loadFinished, this, [this] {
    if (!view_) return;
    blank_ended_ = true;
    emit Loaded();
  });
}

bool SpareView::Ready() const {
  return view_ && view_->client() && view_->client()->profile() == webview::EngineProfile::Get();
}

webview::VelTorWebView* SpareView::Take(const domain::PageModel& model, int width, int height) {
  if (!Ready()) return nullptr;
  webview::VelTorWebView* view = view_.data();
  view_ = nullptr;
  view->resize(width, height);
  VT_LOG(Debug) << "spare view taken for kind" << model.kind;
  if (blank_ended_) {
    view->LoadPage(model);
    return view;
  }
  // The blank page is still on its way. The engine may report its end even after a new load
  // began (stopping it does not prevent that), and that end would be taken for the new page's:
  // the new page is loaded once the blank one has ended, or after kBlankWaitMs at the latest.
  auto started = std::make_shared<bool>(false);
  auto load = [view, model, started] {
    if (*started) return;
    *started = true;
    view->LoadPage(model);
  };
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(view->client(), &QWebEnginePage::loadFinished, view, [load, once] {
    disconnect(*once);
    load();
  });
  QTimer::singleShot(kBlankWaitMs, view, load);
  return view;
}

void SpareView::Release() {
  delete view_.data();
  view_ = nullptr;
}

}  // namespace com::quandrel::veltor::manager
