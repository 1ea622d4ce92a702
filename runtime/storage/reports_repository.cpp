/*
 * Keeps reports as JSON text in a database queue and offers two ways to drain it. TakeAll reads
 * and empties in one call, while Peek hands out row ids that the caller passes to Remove after
 * delivery, with Trim bounding what piles up. The queue functions use the scope they are given;
 * the configuration and the report times go through SettingsRepository, which chooses the scope
 * itself.
 */
#include "storage/reports_repository.h"

#include <QDateTime>
#include <QSqlDatabase>

#include "domain/json_util.h"
#include "storage/settings_repository.h"
#include "storage/sql_statement.h"

namespace com::quandrel::veltor::service {

namespace {

// These keys name rows kept across runs, so changing one makes the value stored under the old key
// unreachable.
constexpr char kReportConfig[] = "report_config";
constexpr char kLastReportTime[] = "last_report_time";
constexpr char kLastPublicReportTime[] = "last_public_report_time";

int64_t StoredTime(const char* key) {
  bool ok = false;
  // A missing row reads as an empty string, which fails to convert just as malformed text does;
  // both end as 0.
  const qlonglong value = SettingsRepository::Get(QLatin1String(key)).toLongLong(&ok, 10);
  return ok ? value : 0;
}

int64_t Now() { return QDateTime::currentMSecsSinceEpoch(); }

void StoreTime(const char* key, int64_t time) {
  SettingsRepository::Set(QLatin1String(key), QString::number(time));
}

int64_t SingleNumber(const char* text, const QString& scope) {
  SqlStatement select(text, kStatementAndError);
  // A failed query also gives 0, so callers cannot tell it from an empty queue.
  if (!select.Exec({scope}) || !select.Query().next()) return 0;
  return select.Query().value(0).toLongLong();  // NULL (no rows to sum) reads as 0
}

}  // namespace

bool ReportsRepository::Add(const QString& scope, const nlohmann::json& report) {
  return Add(scope, report, Now());
}

bool ReportsRepository::Add(const QString& scope, const nlohmann::json& report, int64_t created) {
  return SqlStatement("INSERT INTO reports(appstore, report, created) VALUES(?, ?, ?)",
                      kStatementAndError)
      .Exec({scope, util::JsonUtil::Dump(report), qlonglong(created)});
}

std::vector<ReportsRepository::ReportRow> ReportsRepository::Peek(const QString& scope) {
  std::vector<ReportRow> rows;
  // The rowid identifies each report for Remove and settles the order of reports created in the
  // same millisecond.
  SqlStatement select(
      "SELECT rowid, report FROM reports WHERE appstore = ? ORDER BY created ASC, rowid ASC",
      kStatementAndError);
  if (!select.Exec({scope})) return rows;
  while (select.Query().next()) {
    rows.push_back({select.Query().value(0).toLongLong(),
                    util::JsonUtil::Parse(select.Query().value(1).toString().toStdString())});
  }
  return rows;
}

bool ReportsRepository::Remove(const QString& scope, const std::vector<int64_t>& ids) {
  QSqlDatabase db = QSqlDatabase::database();
  // When no transaction can be started the deletions still run, each taking effect on its own.
  const bool transaction = db.transaction();
  bool ok = true;
  for (const int64_t id : ids) {
    // Exec stands left of && so that every id is tried even after an earlier one failed. An id
    // that matches no row in this scope still counts as success.
    ok = SqlStatement("DELETE FROM reports WHERE appstore = ? AND rowid = ?", kStatementAndError)
             .Exec({scope, qlonglong(id)}) &&
         ok;
  }
  // The final && ok keeps the result false after a rollback that itself succeeded.
  if (transaction) ok = (ok ? db.commit() : db.rollback()) && ok;
  return ok;
}

bool ReportsRepository::Trim(const QString& scope, int32_t keep) {
  // Rows created at 10, 20 and 20 with rowids 1, 2 and 3 and keep = 2 leave rowids 3 and 2. A
  // negative keep is raised to 0, which empties the scope, because SQLite reads a negative LIMIT
  // as no limit.
  return SqlStatement(
             "DELETE FROM reports WHERE appstore = ? AND rowid NOT IN (SELECT rowid FROM reports "
             "WHERE appstore = ? ORDER BY created DESC, rowid DESC LIMIT ?)",
             kStatementAndError)
      .Exec({scope, scope, qMax(keep, 0)});
}

std::vector<nlohmann::json> ReportsRepository::TakeAll(const QString& scope) {
  std::vector<nlohmann::json> reports;
  SqlStatement select("SELECT report FROM reports WHERE appstore = ? ORDER BY created ASC",
                      kStatementAndError);
  if (!select.Exec({scope})) return {};
  while (select.Query().next()) {
    reports.push_back(util::JsonUtil::Parse(select.Query().value(0).toString().toStdString()));
  }
  // The rows are read before they are deleted. If the deletion fails, the copies are dropped and
  // the reports stay queued for a later call.
  if (!SqlStatement("DELETE FROM reports WHERE appstore = ?", kStatementAndError).Exec({scope})) {
    return {};
  }
  return reports;
}

int32_t ReportsRepository::Count(const QString& scope) {
  return int32_t(SingleNumber("SELECT COUNT(*) FROM reports WHERE appstore = ?", scope));
}

int32_t ReportsRepository::TotalSize(const QString& scope) {
  // The division rounds down: 1023 characters give 0 and 2047 give 1.
  return int32_t(
      SingleNumber("SELECT SUM(LENGTH(report)) FROM reports WHERE appstore = ?", scope) / 1024);
}

bool ReportsRepository::SetReportConfig(const nlohmann::json& config) {
  return SettingsRepository::Set(QLatin1String(kReportConfig), util::JsonUtil::Dump(config));
}

bool ReportsRepository::SetReportConfig(const QString&, const nlohmann::json& config) {
  return SetReportConfig(config);
}

nlohmann::json ReportsRepository::GetReportConfig() {
  const QString text = SettingsRepository::Get(QLatin1String(kReportConfig));
  // A missing row and a failed read both arrive as empty text and become null without reaching the
  // parser.
  if (text.isEmpty()) return nullptr;
  return util::JsonUtil::Parse(text.toStdString());
}

void ReportsRepository::SetLastReportTime() { StoreTime(kLastReportTime, Now()); }

void ReportsRepository::SetLastReportTime(int64_t time) { StoreTime(kLastReportTime, time); }

void ReportsRepository::SetLastPublicReportTime() { StoreTime(kLastPublicReportTime, Now()); }

int64_t ReportsRepository::GetLastReportTime() { return StoredTime(kLastReportTime); }

int64_t ReportsRepository::GetLastPublicReportTime() { return StoredTime(kLastPublicReportTime); }

}  // namespace com::quandrel::veltor::service
