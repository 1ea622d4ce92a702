#pragma once

#include <QString>

#include "domain/base_library.h"

namespace com::quandrel::veltor::service {

// Table base_library: the one cached base-library record per server (scope = domain hash).
class BaseLibraryRepository {
 public:
  // The record of the scope; empty texts and package type 0 when there is none.
  static domain::BaseLibrary GetModelById(const QString& scope);
  static void UpsertModel(const domain::BaseLibrary& record);
  static void DeleteModelById(const QString& scope);
};

}  // namespace com::quandrel::veltor::service
