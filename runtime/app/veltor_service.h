#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/error_code.h"
#include "app/service_hooks.h"
#include "app/veltor_boot_config.h"
#include "domain/app_config.h"
#include "domain/applet.h"
#include "domain/base_library.h"

namespace com::quandrel::veltor::service {

// State of the local package cache: 0 unknown, 1 the cached copy must be fetched again,
// 2 the cached copy is usable.
struct PackageCacheState {
  int32_t framework_state = 0;
  int32_t applet_state = 0;
};

// The runtime program's process-wide context: the configuration, the app.json model, the
// current applet and base library and the package-cache state. Created on first use; main
// thread only (the engine's IO thread only reads).
class VelTorService : public QObject {
  Q_OBJECT

 public:
  static VelTorService& GetInstance();

  // The program's hooks into the storage layer and the applet manager (not owned; null:
  // nothing is opened or started).
  void SetHooks(ServiceHooks* hooks) { hooks_ = hooks; }

  VelTorBootConfig& GetConfig() { return config_; }
  const VelTorBootConfig& GetConfig() const { return config_; }

  // Takes the booted configuration in (the copy's setting groups refer to the copy), logs the
  // available SQL drivers and the codec versions, opens the database and creates the cache state.
  void Init(const VelTorBootConfig& config);
  // Hands over to the applet manager.
  void Start();
  // Fills app_config_ from the app.json text: 0 read, 1 not valid JSON.
  int ParseAppConfig(const QString& text);
  // The current applet record; has_applet_ becomes true.
  void SetAppletInfo(const domain::Applet& applet);
  // The appstore, version, desc and package file type of the current base library.
  void SetFrameworkInfo(const domain::BaseLibrary& framework);
  // Replaces only the domain white and black lists of the current applet.
  void SetDomainLists(const domain::Applet& applet);
  // The origin of a web-page applet (project type 3): the "h5_origin_url" setting, else the
  // app.json's originUrl; empty for any other applet.
  QString GetH5OriginUrl() const;
  // A failure found before the applet could start (its database cannot be opened, its
  // start-parameter file cannot be read): the start shows it on the failure page, which the
  // host hears, instead of going on without what it needs. The first one set is kept.
  void SetStartFailure(const util::ErrorCode& failure);
  std::optional<util::ErrorCode> StartFailure() const;
  // The record of a start-parameter file that cannot be read.
  static util::ErrorCode StartParamsFailure();

  VelTorBootConfig config_;
  domain::AppConfig app_config_;
  domain::Applet applet_;
  bool has_applet_ = false;
  domain::BaseLibrary framework_;
  std::unique_ptr<PackageCacheState> cache_state_;

 private:
  VelTorService() = default;

  void LogCodecVersions();

  ServiceHooks* hooks_ = nullptr;
  std::optional<util::ErrorCode> start_failure_;
};

}  // namespace com::quandrel::veltor::service
