/*
 * Hands out one factory and one configuration packer, both built on first use and kept from then
 * on, and a new heap packer for each key/value request. GetPackerFactory also publishes the
 * factory in an atomic, so that ExistingPackerFactory can look for it without creating it.
 */
#include "packer_factory.h"

#include "no_destructor.h"
#include "vel_config_packer.h"
#include "vel_packer.h"
#include "veltor_wrapper.h"

namespace com::quandrel::veltor::wrapper {

std::atomic<IVelConfigPacker*> packer{nullptr};

namespace {

std::atomic<IPackerFactory*> global_veltor_wrapper_factory{nullptr};

}  // namespace

namespace api {

IVelConfigPacker* PackerFactory::GetVelConfigPacker() {
  std::call_once(config_once_, [this] {
    static utils::NoDestructor<VelConfigPacker> config_packer;
    config_packer_ = config_packer.get();
  });
  return config_packer_;
}

// The packer belongs to the caller until it calls Release.
IVelPacker* PackerFactory::GetVelPacker() { return new VelPacker(); }

}  // namespace api

IPackerFactory* ExistingPackerFactory() { return global_veltor_wrapper_factory.load(); }

}  // namespace com::quandrel::veltor::wrapper

using com::quandrel::veltor::wrapper::IPackerFactory;

IPackerFactory* GetPackerFactory() {
  static com::quandrel::veltor::utils::NoDestructor<com::quandrel::veltor::wrapper::api::PackerFactory> factory;
  // Repeated on each call with the same pointer, so later calls change nothing.
  com::quandrel::veltor::wrapper::global_veltor_wrapper_factory.store(factory.get());
  return factory.get();
}
