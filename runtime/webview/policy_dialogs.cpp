/*
 * Puts each question to the installed hook, or without one to a modal Qt dialog that blocks until
 * the user answers. The hooks are static and unlocked, so one setting holds for all callers.
 */
#include "webview/policy_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace com::quandrel::veltor::webview {
namespace {

PolicyDialogs::Consent& ConsentHook() {
  static PolicyDialogs::Consent hook;
  return hook;
}

PolicyDialogs::SavePath& SavePathHook() {
  static PolicyDialogs::SavePath hook;
  return hook;
}

}  // namespace

bool PolicyDialogs::AskConsent(const QUrl& origin, const QString& feature) {
  if (ConsentHook()) return ConsentHook()(origin, feature);
  QMessageBox box(QMessageBox::Question, QStringLiteral("权限请求"),
                  QStringLiteral("%1 请求使用 %2，是否允许？").arg(origin.toDisplayString(), feature),
                  QMessageBox::Yes | QMessageBox::No);
  // The origin and feature name are put into the text, so markup in them must show as plain
  // characters.
  box.setTextFormat(Qt::PlainText);
  // Pressing Enter at once refuses; consent takes a deliberate Yes.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString PolicyDialogs::AskSavePath(const QString& suggested) {
  if (SavePathHook()) return SavePathHook()(suggested);
  return QFileDialog::getSaveFileName(nullptr, QString(), suggested);
}

void PolicyDialogs::SetConsent(Consent consent) { ConsentHook() = std::move(consent); }

void PolicyDialogs::SetSavePath(SavePath save_path) { SavePathHook() = std::move(save_path); }

}  // namespace com::quandrel::veltor::webview
