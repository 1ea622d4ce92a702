#include "manager/app_page_host.h"

#include "manager/app_page_manager.h"

namespace com::quandrel::veltor::manager {

// A child of the page manager: it never outlives the views it reaches.
AppPageHost::AppPageHost(AppPageManager* pages) : PageHost(pages), pages_(pages) {
  connect(pages, &AppPageManager::OnShowMapFinish, this, &PageHost::OnShowMapFinish);
  connect(pages, &AppPageManager::OnInsertNativeMapFinish, this, &PageHost::OnInsertNativeMapFinish);
  connect(pages, &AppPageManager::OnVideoInfoFinish, this, &PageHost::OnVideoInfoFinish);
}

int64_t AppPageHost::TopViewId() const { return pages_->TopViewId(); }

bool AppPageHost::HasView(int64_t view_id) const { return pages_->HasView(view_id); }

void AppPageHost::RunScript(int64_t view_id, const QString& script) { pages_->RunScript(view_id, script); }

}  // namespace com::quandrel::veltor::manager
