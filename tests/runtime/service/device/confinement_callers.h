// The callers the root test is run against: each turns a script path into an answer text
// (the failure text, or "<ok>") and knows the text it refuses a path with.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace device_test {

struct ConfinementCaller {
  std::string name;
  bool web = false;       // takes web addresses as they are (previews, players)
  std::function<std::string(const QString& path)> call;
  std::function<std::string(const QString& path)> refusal;
};

std::vector<ConfinementCaller> ConfinementCallers();

}  // namespace device_test
