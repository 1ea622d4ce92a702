/*
 * Holds the runtime's process-wide state in one object built on first use, and drives its start.
 * Init copies the configuration before anything else, because the later steps read the fault text
 * and the data root from that copy. Start then hands control to the hooks; a hook pointer that is
 * still null makes both calls skip that part. The setters overwrite parts of the shared records,
 * while StartFailure and GetH5OriginUrl derive their answers from those records on each call.
 */
#include "app/veltor_service.h"

#include <QSqlDatabase>
#include <array>

#include "app/staged_file.h"
#include "domain/log_category.h"
#include "veltor_sdkcore_business.h"
#include "veltor_sdkcore_common.h"

namespace com::quandrel::veltor::service {
namespace {

// `len` passes the capacity of 512 in. The text ends at the first NUL or at the buffer's end, so
// an unterminated answer is not read past it. A failed call gives an empty array.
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
  // Read before the log was set up: said again where it is kept.
  if (!config_.start_params_fault_.isEmpty()) {
    VT_LOG(Error).noquote() << "start-parameter file cannot be used," << config_.start_params_fault_;
  }
  // Downloads and unpacking that a killed runtime left half done are not picked up again.
  if (const int removed = util::StagedFile::RemoveLeftovers(config_.data_root_)) {
    VT_LOG(Info) << "removed" << removed << "files of downloads that never finished";
  }
  VT_LOG(Info) << QSqlDatabase::drivers();
  if (hooks_) hooks_->OpenDatabase();
  LogCodecVersions();
  // Null until this point. Another Init would replace it with a new state, both values back at 0.
  cache_state_ = std::make_unique<PackageCacheState>();
}

void VelTorService::SetStartFailure(const util::ErrorCode& failure) {
  if (!start_failure_) start_failure_ = failure;
}

std::optional<util::ErrorCode> VelTorService::StartFailure() const {
  // A recorded failure wins over an unreadable start-parameter file: with both present, only the
  // recorded one is returned.
  if (start_failure_) return start_failure_;
  // A pre-started runtime reads its applet's file only when the applet comes.
  if (!config_.start_params_fault_.isEmpty()) return StartParamsFailure();
  return std::nullopt;
}

util::ErrorCode VelTorService::StartParamsFailure() {
  return util::ErrorCode{QStringLiteral("VT_START_PARAMS_UNREADABLE"), QStringLiteral("小程序打开失败"),
                         QStringLiteral("启动参数无法读取，请重新打开小程序"), QStringLiteral("10001")};
}

void VelTorService::Start() {
  // The applet manager takes over here: it reads config_ and starts the lifecycle.
  if (hooks_) hooks_->StartAppManager();
}

int VelTorService::ParseAppConfig(const QString& text) { return app_config_.InitWithJsonString(text); }

void VelTorService::SetAppletInfo(const domain::Applet& applet) {
  has_applet_ = true;
  applet_ = applet;
}

void VelTorService::SetFrameworkInfo(const domain::BaseLibrary& framework) {
  // Copies just these four; the other fields of framework_ keep their values.
  framework_.appstore = framework.appstore;
  framework_.version = framework.version;
  framework_.desc = framework.desc;
  framework_.pkg_file_type = framework.pkg_file_type;
}

void VelTorService::SetDomainLists(const domain::Applet& applet) {
  applet_.domainWhitelist = applet.domainWhitelist;
  applet_.domainBlacklist = applet.domainBlacklist;
}

QString VelTorService::GetH5OriginUrl() const {
  if (!applet_.IsWebPage()) return QString();
  const QString configured = config_.GetH5OriginUrl();
  return configured.isEmpty() ? app_config_.originUrl : configured;
}

void VelTorService::LogCodecVersions() {
  // The temporary array lives to the end of the statement, so the pointer stays valid while it is
  // logged.
  VT_LOG(Info) << "sdkcore_info:" << CodecText(&vt_sdkcore_info).constData();
  VT_LOG(Info) << "sdkcore_business_info:" << CodecText(&vt_sdkcore_business_info).constData();
}

}  // namespace com::quandrel::veltor::service
