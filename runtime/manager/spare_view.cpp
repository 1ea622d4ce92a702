#include "manager/spare_view.h"

#include "domain/log_category.h"
#include "engine/engine_profile.h"

namespace com::quandrel::veltor::manager {

SpareView::SpareView(QObject* parent) : QObject(parent) {}

SpareView::~SpareView() { Release(); }

void SpareView::Prepare() {
  if (view_ || webview::EngineProfile::Get() == nullptr) return;
  const domain::PageModel model(domain::NextViewId(), QString(), QString(), QString(), QString(),
                                domain::kPagePreloaded);
  loaded_ = false;
  view_ = new webview::VelTorWebView(nullptr, model, 0, 0);
  connect(view_->client(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!view_ || view_->page_model_->kind != domain::kPagePreloaded) return;
    loaded_ = ok;
    emit Loaded();
  });
}

bool SpareView::Ready() const {
  return view_ && view_->page_model_->kind == domain::kPagePreloaded && view_->client() &&
         view_->client()->profile() == webview::EngineProfile::Get();
}

webview::VelTorWebView* SpareView::Take(const domain::PageModel& model, int width, int height) {
  if (!Ready()) return nullptr;
  webview::VelTorWebView* view = view_.data();
  view_ = nullptr;
  // A blank page still loading is stopped first, so that its end (a failure then) is never
  // taken for the end of the new page's load.
  if (!loaded_) view->client()->triggerAction(QWebEnginePage::Stop);
  loaded_ = false;
  view->resize(width, height);
  view->LoadPage(model);
  VT_LOG(Debug) << "spare view taken for kind" << model.kind;
  return view;
}

void SpareView::Release() {
  loaded_ = false;
  delete view_.data();
  view_ = nullptr;
}

}  // namespace com::quandrel::veltor::manager
