#pragma once

#include <map>
#include <string>

#include "veltor_packer.h"

namespace com::quandrel::veltor::wrapper::api {

// Collects text pairs and writes them as one compact JSON object; ends itself in Release.
class VelPacker final : public IVelPacker {
 public:
  VelPacker() = default;
  ~VelPacker() = default;

  // Hosts bracket their Add calls with these two slots of the interface. The pairs need no
  // set-up and no finishing (the text is made when it is asked for), so neither does anything.
  void BeginPacker() override {}
  void Add(const char* key, const char* value) override;
  void EndPacker() override {}
  void Release() override;
  int GetBufferSize() override;
  // Copies the text (no terminating zero) when it fits *length; returns 1 either way.
  int Dump(char* buffer, int* length) override;

 private:
  std::string Text() const;

  std::map<std::string, std::string> pairs_;
};

}  // namespace com::quandrel::veltor::wrapper::api
