// The packer interfaces that GetPackerFactory hands out: the store-configuration packer and
// a small key/value packer. Their virtual slot order is part of the library's interface.
// Objects are never destroyed through these interfaces; a key/value packer ends itself with
// Release.
#pragma once

#include <cstdint>
#include <string>

#include "veltor_api.h"

namespace com::quandrel::veltor::wrapper {

class IKnown {
 protected:
  IKnown() = default;
  ~IKnown() = default;
  std::int64_t known_ = 0;
};

class IVelConfigPacker : public IKnown {
 public:
  // A new parameter handle holding JSON null; the caller frees it with veltor_destory_params.
  virtual VelTorParams NewConfig() = 0;
  // Stores a store's configuration (a parameter handle holding an object); 0 or a negative code.
  virtual int AddConfig(const std::string& name, VelTorParams configuration) = 0;
  // The stored compact JSON text, or the empty text.
  virtual std::string GetConfig(const char* name) = 0;
  virtual int GetConfigSize() = 0;
  virtual const char* GetConfigByIndex(int index) = 0;

 protected:
  ~IVelConfigPacker() = default;
};

class IVelPacker : public IKnown {
 public:
  virtual void BeginPacker() = 0;
  virtual void Add(const char* key, const char* value) = 0;
  virtual void EndPacker() = 0;
  virtual void Release() = 0;
  virtual int GetBufferSize() = 0;
  virtual int Dump(char* buffer, int* length) = 0;

 protected:
  ~IVelPacker() = default;
};

class IPackerFactory : public IKnown {
 public:
  virtual IVelConfigPacker* GetVelConfigPacker() = 0;
  virtual IVelPacker* GetVelPacker() = 0;

 protected:
  ~IPackerFactory() = default;
};

}  // namespace com::quandrel::veltor::wrapper
