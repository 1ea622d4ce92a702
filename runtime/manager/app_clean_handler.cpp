#include "manager/app_clean_handler.h"

#include <QDir>
#include <QFile>

#include "app/veltor_service.h"

namespace com::quandrel::veltor::manager {

using service::VelTorService;

void AppCleanHandler::RemoveOldDumps(const QString& folder) {
  const QStringList dumps = QDir(folder).entryList({QStringLiteral("*.dmp")},
                                                   QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                   QDir::Name);
  for (int i = 0; i + kKeptDumps < dumps.size(); ++i) QFile::remove(folder + QLatin1Char('/') + dumps[i]);
}

void AppCleanHandler::OnStart(const StartContext& /*context*/) {
  RemoveOldDumps(VelTorService::GetInstance().GetConfig().data_root_);
}

void AppCleanHandler::OnFinished(const StartContext& /*context*/) {}

void AppCleanHandler::OnFileReady(const StartContext& /*context*/) {}

}  // namespace com::quandrel::veltor::manager
