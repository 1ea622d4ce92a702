#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/veltor_boot_config.h"
#include "domain/app_config.h"

namespace com::quandrel::veltor::service {

// State of the local package cache: 0 unknown, 1 the cached copy must be fetched again,
// 2 the cached copy is usable.
struct PackageCacheState {
  int32_t framework_state = 0;
  int32_t applet_state = 0;
};

// The runtime program's process-wide context: the configuration, the app.json model of the
// running applet and the package-cache state. Created on first use; main thread only.
class VelTorService : public QObject {
  Q_OBJECT

 public:
  static VelTorService& GetInstance();

  VelTorBootConfig& GetConfig() { return config_; }
  const VelTorBootConfig& GetConfig() const { return config_; }

  // Takes the booted configuration in (the copy's setting groups refer to the copy), logs the
  // available SQL drivers and the codec versions, opens the database and creates the cache state.
  void Init(const VelTorBootConfig& config);
  // Hands over to the applet manager.
  void Start();
  // Fills app_config_ from the app.json text: 0 read, 1 not valid JSON.
  int ParseAppConfig(const QString& text);

  VelTorBootConfig config_;
  domain::AppConfig app_config_;
  std::unique_ptr<PackageCacheState> cache_state_;

 private:
  VelTorService() = default;

  // The local database opens here, through the database manager of the storage layer.
  void OpenDatabase();
  // The applet manager's start; the lifecycle takes over from here.
  void StartAppManager();
  void LogCodecVersions();
};

}  // namespace com::quandrel::veltor::service
