// The applet window's close sequence and the cache clearing that ends in it.
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "app/instance_guard.h"
#include "app/path_util.h"
#include "app/safe_path.h"
#include "app/veltor_service.h"
#include "apis/authorize_grants.h"
#include "domain/json_util.h"
#include "domain/log_category.h"
#include "engine/engine_profile.h"
#include "manager/app_ipc_manager.h"
#include "manager/app_window.h"
#include "manager/window_services.h"
#include "service/socket_service.h"
#include "storage/app_pkg_manager.h"
#include "storage/settings_repository.h"

namespace com::quandrel::veltor::manager {

namespace {

// The folder when it lies strictly inside the data root, else an empty text: a folder
// named from the app id is removed only where it cannot reach anything else.
QString FolderToRemove(const QString& folder) {
  const QString root = QDir::cleanPath(util::PathUtil::DataRoot());
  if (folder.isEmpty() || root.isEmpty()) return QString();
  const QString confined = util::SafePath::Confine(root, folder);
  if (confined.isEmpty() || QDir::cleanPath(confined) == root) return QString();
  return confined;
}

void RemoveCodeFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists() || dir.removeRecursively()) return;
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (files.hasNext()) {
    const QString file = files.next();
    if (!QFile::remove(file)) VT_LOG(Error) << "ClearCache failed to remove file:" << files.fileName();
  }
}

}  // namespace

void AppWindow::closeEvent(QCloseEvent* event) {
  // The window never closes through Qt; closing is the applet's close sequence.
  event->ignore();
  if (state_ != kRunning) return;
  VT_LOG(Info) << "closeEvent";
  OnClose();
}

void AppWindow::OnClose() {
  if (state_ == kClosed) return;
  // Every runtime that holds a guard gives it up, a pre-started one that adopted its
  // applet included; without a guard this does nothing.
  service::InstanceGuard::Instance().Release();
  state_ = kClosed;
  AppIpcManager::Instance().Close();
  if (WindowServices::Get().destroy_sockets) {
    WindowServices::Get().destroy_sockets();
  } else {
    service::SocketService::GetInstance().DestroySockets();
  }
  service::AuthorizeGrants::GetInstance().Clear();
  // The lifecycle hears this directly and runs its finish work before the loop ends.
  emit AppletClosed();
  VT_LOG(Debug) << "emit AppletClosed";
  Quit();
}

void AppWindow::ClearCache(const nlohmann::json& answer) {
  if (!util::JsonUtil::GetBool(answer, "confirm", false)) return;
  AppPkgManager::GetInstance().CloseAll();
  const service::VelTorService& context = service::VelTorService::GetInstance();
  const QString app_id = context.GetConfig().app_id_;
  if (util::SafePath::IsSafeComponent(app_id)) {
    const QString code = FolderToRemove(util::PathUtil::MakeAppletCodeDir());
    const QString user = FolderToRemove(util::PathUtil::UserDataDirEx(QString(), true));
    if (!code.isEmpty()) RemoveCodeFolder(code);
    if (!user.isEmpty()) QDir(user).removeRecursively();
    // The applet's web storage and cookies go with it once the engine has ended.
    webview::EngineProfile::ClearAppletData();
    service::SettingsRepository::DeleteAuthorizeSettings(app_id);
    VT_LOG(Info) << "ClearCache";
  } else {
    VT_LOG(Error) << "ClearCache refused: the app id is not one path component";
  }
  OnClose();
}

}  // namespace com::quandrel::veltor::manager
