#include "app/veltor_service.h"

#include <QSqlDatabase>
#include <array>

#include "app/log_category.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::service {
namespace {

QByteArray CodecText(int32_t (*info)(char*, uint32_t*)) {
  std::array<char, 512> buffer{};
  uint32_t len = buffer.size();
  if (info(buffer.data(), &len) != VT_SDKCORE_OK) return QByteArray();
  return QByteArray(buffer.data(), static_cast<int>(qstrnlen(buffer.data(), buffer.size())));
}

}  // namespace

VelTorService& VelTorService::GetInstance() {
  static VelTorService instance;
  return instance;
}

void VelTorService::Init(const VelTorBootConfig& config) {
  config_ = config;
  VT_LOG(Info) << "initialize success";
  VT_LOG(Info) << QSqlDatabase::drivers();
  OpenDatabase();
  LogCodecVersions();
  cache_state_ = std::make_unique<PackageCacheState>();
}

void VelTorService::Start() { StartAppManager(); }

int VelTorService::ParseAppConfig(const QString& text) { return app_config_.InitWithJsonString(text); }

void VelTorService::OpenDatabase() {
  // The local database opens here (the storage layer's database manager).
}

void VelTorService::StartAppManager() {
  // The applet manager takes over here: it receives config_ and starts the lifecycle.
}

void VelTorService::LogCodecVersions() {
  VT_LOG(Info) << "sdkcore_info:" << CodecText(&vt_sdkcore_info).constData();
}

}  // namespace com::quandrel::veltor::service
