#pragma once

#include <nlohmann/json.hpp>

#include "domain/api_result.h"

namespace com::quandrel::veltor::service {

// Plain-text access to the system's general clipboard (not the selection) for
// "getClipboardData" and "setClipboardData". One object per process, created on first use.
class Clipboard {
 public:
  static Clipboard& GetInstance();

  // {"data": the clipboard's text}; "" when it holds no text.
  util::ApiResult GetClipboardData(const nlohmann::json& params);
  // Puts "data" (a text; anything else counts as "") on the clipboard on the application's
  // thread and answers at once {"data": "success", "dataType": "String"}.
  util::ApiResult SetClipboardData(const nlohmann::json& params);

 private:
  Clipboard() = default;
};

}  // namespace com::quandrel::veltor::service
