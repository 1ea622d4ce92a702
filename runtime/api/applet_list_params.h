#pragma once

#include <QString>

#include <cstdint>

namespace com::quandrel::veltor::api {

// The applet-list query of one store; its domain, app key and secret replace the runtime's
// own for this request.
struct AppletListParams {
  QString appClass;
  QString domain;
  QString secret;
  QString appKey;
  int32_t appStatus = 0;
  bool containForbidden = false;
  int32_t pageNo = 1;
  int32_t pageSize = 20;
};

}  // namespace com::quandrel::veltor::api
