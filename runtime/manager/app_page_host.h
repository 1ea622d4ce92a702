#pragma once

#include <cstdint>

#include "manager/page_host.h"

namespace com::quandrel::veltor::manager {

class AppPageManager;

// The page manager as the map, location and media-choice handlers see it: its views, a
// script run in one of them, and the built-in pages' answers it relays.
class AppPageHost : public PageHost {
  Q_OBJECT

 public:
  explicit AppPageHost(AppPageManager* pages);

  int64_t TopViewId() const override;
  bool HasView(int64_t view_id) const override;
  void RunScript(int64_t view_id, const QString& script) override;

 private:
  AppPageManager* pages_;
};

}  // namespace com::quandrel::veltor::manager
