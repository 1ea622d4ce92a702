/*
 * Maps a base-library record to and from a four-column row purely by position, so the read
 * indexes, the bind order and the table's column order must change together.
 */
#include "storage/base_library_repository.h"

#include "domain/log_category.h"
#include "storage/sql_statement.h"

namespace com::quandrel::veltor::service {

namespace {
}

domain::BaseLibrary BaseLibraryRepository::GetModelById(const QString& scope) {
  VT_LOG(Debug) << "DB BaseLibraryRepository GetModelById start";
  domain::BaseLibrary record;
  SqlStatement select("select * from base_library where lib_appstore = ?", kErrorOnly);
  // The caller cannot tell a failed query from a scope without a row.
  if (!select.Exec({scope}) || !select.Query().next()) return record;
  QSqlQuery& row = select.Query();
  record.appstore = row.value(0).toString();
  record.version = row.value(1).toString();
  record.desc = row.value(2).toString();
  record.pkg_file_type = row.value(3).toInt();  // NULL in rows older than the column: 0
  return record;
}

void BaseLibraryRepository::UpsertModel(const domain::BaseLibrary& record) {
  // Replaces the whole row, so a caller changing only the version must also pass the current
  // description and package type.
  SqlStatement("INSERT OR REPLACE INTO base_library VALUES (?,?,?,?)", kErrorOnly)
      .Exec({record.appstore, record.version, record.desc, record.pkg_file_type});
}

void BaseLibraryRepository::DeleteModelById(const QString& scope) {
  SqlStatement("delete from base_library where lib_appstore = ?", kErrorOnly).Exec({scope});
}

}  // namespace com::quandrel::veltor::service
