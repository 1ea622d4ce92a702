#pragma once

#include <atomic>
#include <mutex>

#include "veltor_packer.h"

namespace com::quandrel::veltor::wrapper {

namespace api {

// Hands out the one store-configuration packer and new key/value packers.
class PackerFactory final : public IPackerFactory {
 public:
  PackerFactory() = default;
  ~PackerFactory() = default;

  // Created exactly once, even when two threads ask at the same moment; never freed.
  IVelConfigPacker* GetVelConfigPacker() override;
  IVelPacker* GetVelPacker() override;

 private:
  std::once_flag config_once_;
  IVelConfigPacker* config_packer_ = nullptr;
};

}  // namespace api

// The factory, once some set-up made it (starts need it); null before.
IPackerFactory* ExistingPackerFactory();

// The configuration packer that Initialize stored; null until the server is started.
extern std::atomic<IVelConfigPacker*> packer;

}  // namespace com::quandrel::veltor::wrapper
