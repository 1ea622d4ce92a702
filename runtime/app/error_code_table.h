#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "app/error_code.h"

namespace com::quandrel::veltor::util {

// The failures the system knows, in table order: the names the platform server sends (VZ_)
// and their client-side twins (VT_) with the texts the failure page shows. Read-only.
class ErrorCodeTable {
 public:
  static const std::vector<ErrorCode>& Rows();
  // The first row whose name equals the text exactly (case-sensitive, no trimming).
  static std::optional<ErrorCode> Find(const QString& name);
  static bool Contains(const QString& name);
};

}  // namespace com::quandrel::veltor::util
