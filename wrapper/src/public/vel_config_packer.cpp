/*
 * Keeps one JSON text per store name behind a mutex, and lets a later configuration replace an
 * earlier one only while its credentials match.
 */
#include "vel_config_packer.h"

#include <nlohmann/json.hpp>

#include "ipc_frame.h"
#include "json_read.h"
#include "param_handle.h"

namespace com::quandrel::veltor::wrapper::api {

using platform::JsonText;

// The handle belongs to the caller, who frees it with veltor_destory_params.
VelTorParams VelConfigPacker::NewConfig() { return new nlohmann::json(); }

int VelConfigPacker::AddConfig(const std::string& name, VelTorParams configuration) {
  if (name.empty()) return VELTOR_ERROR_APPSTORE_EMPTY;
  const nlohmann::json next = ObjectOrEmpty(configuration);
  // Held from the comparison through the write, so two concurrent calls for one store cannot both
  // pass against the same earlier text.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& stored = configs_[name];
  // For a new name, operator[] has just made an empty text, which parses to a discarded value
  // without throwing, so the credential checks are skipped.
  const nlohmann::json previous = nlohmann::json::parse(stored, nullptr, false);
  if (!previous.is_discarded() && !previous.is_null()) {
    if (JsonText(previous, "appkey") != JsonText(next, "appkey")) return VELTOR_ERROR_APPKEY_MISMATCH;
    if (JsonText(previous, "domain") != JsonText(next, "domain")) return VELTOR_ERROR_DOMAIN_MISMATCH;
    if (JsonText(previous, "secret") != JsonText(next, "secret")) return VELTOR_ERROR_SECRET_MISMATCH;
  }
  // Replaces the whole text; members absent from the new configuration are not carried over.
  stored = platform::DumpCompact(next);
  return VELTOR_OK;
}

std::string VelConfigPacker::GetConfig(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return configs_[name != nullptr ? name : ""];
}

int VelConfigPacker::GetConfigSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(configs_.size());
}

const char* VelConfigPacker::GetConfigByIndex(int) { return nullptr; }

}  // namespace com::quandrel::veltor::wrapper::api
