#pragma once

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_text.h"

namespace com::quandrel::veltor::logger {

// A JSON value as a log argument: written as compact text only when the message is logged,
// so a message at a level that is off costs no dump of a large value.
struct LoggedJson {
  const nlohmann::json& value;
};

}  // namespace com::quandrel::veltor::logger

template <>
struct fmt::formatter<com::quandrel::veltor::logger::LoggedJson> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const com::quandrel::veltor::logger::LoggedJson& logged, FormatContext& context) const
      -> decltype(context.out()) {
    return fmt::formatter<std::string_view>::format(com::quandrel::veltor::platform::DumpCompact(logged.value),
                                                    context);
  }
};
