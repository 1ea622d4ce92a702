/*
 * Reads and writes the system clipboard's text for two API calls; reading happens on the calling
 * thread, writing is handed to the application's thread.
 */
#include "service/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>

#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

Clipboard& Clipboard::GetInstance() {
  static Clipboard instance;
  return instance;
}

util::ApiResult Clipboard::GetClipboardData(const nlohmann::json& /*params*/) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard == nullptr ? QString() : clipboard->text(QClipboard::Clipboard);
  return util::ApiResult::Success(nlohmann::json{{"data", text.toStdString()}});
}

util::ApiResult Clipboard::SetClipboardData(const nlohmann::json& params) {
  const QString text = util::JsonUtil::GetQString(params, "data");
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // On another thread the call is queued and may run after this method has returned, hence the
    // text captured by value; on the application's own thread it runs at once.
    QMetaObject::invokeMethod(app, [text] {
      if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
    });
  }
  return util::JsonUtil::MakeData(QStringLiteral("success"), QStringLiteral("String"));
}

}  // namespace com::quandrel::veltor::service
