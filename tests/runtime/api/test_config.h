// The configuration every server-client test starts from: the stand-in server at domain,
// its store, SM signatures, no applet and no settings. Shared by the test binaries and the
// helper program that plays a second runtime.
#pragma once

#include <QCryptographicHash>
#include <QString>

#include <nlohmann/json.hpp>

#include "app/veltor_service.h"

namespace com::quandrel::veltor::api::api_test {

inline void ResetTestConfig(const QString& domain) {
  auto& config = service::VelTorService::GetInstance().GetConfig();
  config.domain_ = domain;
  config.domain_md5_ = QString::fromLatin1(QCryptographicHash::hash(domain.toUtf8(), QCryptographicHash::Md5).toHex());
  config.api_path_ = QString::fromLatin1(service::BootConfigFields::kApiPath);
  config.sdk_key_ = "test-sdk-key";
  config.secret_ = "test-secret";
  config.encryption_type_ = 1;
  config.app_id_.clear();
  config.identify_ = "identify1";
  config.current_user_id_.clear();
  config.finger_.clear();
  config.app_.clear();
  config.settings_ = nlohmann::json::object();
  // The table of defaults that the boot fills from the start parameters.
  if (config.param_table_.empty()) wrapper::InitVelTorParams(config.param_table_);
}

}  // namespace com::quandrel::veltor::api::api_test
