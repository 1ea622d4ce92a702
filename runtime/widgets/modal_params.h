#pragma once

#include <QString>
#include <QStringList>

#include "domain/api_callbacks.h"

namespace com::quandrel::veltor::widgets {

// One modal dialog: texts, colours, the call's callbacks (answered once, with
// {"content", "confirm", "cancel"}) and whether it is the window's leave-page confirmation.
// Moved, never copied (the callbacks deliver once).
struct ModalParams {
  QString title = QStringLiteral("标题");
  QString content = QStringLiteral("内容");
  bool showCancel = true;
  QString cancelText = QStringLiteral("取消");
  QString cancelColor = QStringLiteral("#000000");
  QString confirmText = QStringLiteral("确定");
  QString confirmColor = QStringLiteral("#576B95");
  util::ApiCallbacks callbacks;
  bool isErrorMessageModal = false;
  bool contentBold = false;
};

// A toast: icon "success" (default), "error", "loading" or "none", an optional image path
// (a script path, mapped to the applet's files), the duration in milliseconds and whether
// the page under it is blocked.
struct ToastParams {
  QString title;
  QString icon = QStringLiteral("success");
  QString image;
  int duration = 1500;
  bool mask = false;
};

struct LoadingParams {
  QString title;
  bool mask = false;
};

struct ActionSheetParams {
  QStringList itemList;
  QString itemColor = QStringLiteral("#000000");
  util::ApiCallbacks callbacks;
};

// A permission request that waits for the user's decision.
struct AuthorizeRequest {
  QString scope;
  util::ApiCallbacks callbacks;
};

}  // namespace com::quandrel::veltor::widgets
