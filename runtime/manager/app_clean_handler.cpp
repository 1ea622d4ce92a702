/*
 * Deletes leftovers at three moments of an applet's run: temporary files and surplus dumps at
 * start, temporary files and preview code at the end, and applet code once the files are ready.
 * The file work goes through the shared FileService, except for the dumps, which are removed here
 * directly.
 */
#include "manager/app_clean_handler.h"

#include <QDir>
#include <QFile>

#include "app/veltor_service.h"
#include "service/file_service.h"
#include "storage/package_store.h"

namespace com::quandrel::veltor::manager {

using service::VelTorService;

void AppCleanHandler::RemoveOldDumps(const QString& folder) {
  const QStringList dumps = QDir(folder).entryList({QStringLiteral("*.dmp")},
                                                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                   QDir::Name);
  // Names sort ascending, so the front of the list goes. With 7 dumps, i = 0 and 1 pass (5 < 7, 6
  // < 7) and i = 2 stops; with 5 or fewer nothing is removed.
  for (int i = 0; i + kKeptDumps < dumps.size(); ++i) QFile::remove(folder + QLatin1Char('/') + dumps[i]);
}

void AppCleanHandler::OnStart(const StartContext& /*context*/) {
  // Also covers a previous run that ended without reaching OnFinished.
  service::FileService::GetInstance().ClearTempDir();
  RemoveOldDumps(VelTorService::GetInstance().GetConfig().data_root_);
}

void AppCleanHandler::OnFinished(const StartContext& /*context*/) {
  service::FileService& files = service::FileService::GetInstance();
  files.ClearTempDir();
  // A preview run by code leaves nothing behind.
  if (!service::PackageStore::GetQrCode(VelTorService::GetInstance().GetConfig()).isEmpty()) {
    files.RemoveCodeDir(QStringLiteral("temporary"));
  }
}

void AppCleanHandler::OnFileReady(const StartContext& /*context*/) { service::FileService::GetInstance().CleanAppletCode(); }

}  // namespace com::quandrel::veltor::manager
