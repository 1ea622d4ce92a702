#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace com::quandrel::veltor::service {

// Table reports: the queue of usage reports per scope (the report service passes the
// domain hash), and three report values kept in the settings table under the domain hash.
class ReportsRepository {
 public:
  // One queued report with its row id.
  struct ReportRow {
    int64_t id = 0;
    nlohmann::json report;
  };

  // created: milliseconds since the epoch; now when not given.
  static bool Add(const QString& scope, const nlohmann::json& report);
  static bool Add(const QString& scope, const nlohmann::json& report, int64_t created);
  // Every queued report of the scope, oldest first, and the queue emptied. When the queue
  // cannot be emptied nothing is handed out, so no report is sent twice.
  static std::vector<nlohmann::json> TakeAll(const QString& scope);
  // For uploads that may fail: the queued reports, oldest first, left in the queue; Remove
  // drops those that were delivered, Trim keeps only the newest rows of a scope.
  static std::vector<ReportRow> Peek(const QString& scope);
  static bool Remove(const QString& scope, const std::vector<int64_t>& ids);
  static bool Trim(const QString& scope, int32_t keep);
  static int32_t Count(const QString& scope);
  // Total length of the queued report texts, in units of 1024 characters.
  static int32_t TotalSize(const QString& scope);

  static bool SetReportConfig(const nlohmann::json& config);
  // The same; the configuration is kept under the domain hash whatever key is given.
  static bool SetReportConfig(const QString& key, const nlohmann::json& config);
  static nlohmann::json GetReportConfig();  // null when none is stored
  static void SetLastReportTime();
  static void SetLastReportTime(int64_t time);
  static void SetLastPublicReportTime();
  static int64_t GetLastReportTime();  // 0 when none is stored
  static int64_t GetLastPublicReportTime();
};

}  // namespace com::quandrel::veltor::service
