#pragma once

#include <map>
#include <mutex>
#include <string>

#include "veltor_packer.h"

namespace com::quandrel::veltor::wrapper::api {

// Keeps each application store's configuration as compact JSON text.
class VelConfigPacker final : public IVelConfigPacker {
 public:
  VelConfigPacker() = default;
  ~VelConfigPacker() = default;

  VelTorParams NewConfig() override;
  // -102 for an empty name; -604/-605/-606 when an earlier configuration of the store has
  // another "appkey", "domain" or "secret" (the earlier one stays); else 0.
  int AddConfig(const std::string& name, VelTorParams configuration) override;
  std::string GetConfig(const char* name) override;
  int GetConfigSize() override;
  const char* GetConfigByIndex(int index) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> configs_;
};

}  // namespace com::quandrel::veltor::wrapper::api
