// The four repositories on a real database opened by the database manager.
#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <memory>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "storage/applet_info_repository.h"
#include "storage/base_library_repository.h"
#include "storage/database_manager.h"
#include "storage/reports_repository.h"
#include "storage/settings_repository.h"
#include "storage_test_env.h"

namespace {

using namespace com::quandrel::veltor::service;
using Json = nlohmann::json;

// Checks the settings, report, base library and applet info repositories through their static
// functions, and with direct SQL where the stored rows themselves matter. The tests share one
// database, opened before they run, so SetUp empties the four tables and no test depends on
// another. Several tests use "d0", the scope of the configured server, next to other scopes to
// show that rows are kept apart.
class RepositoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSqlQuery query;
    // Has to come first: the trigger made by ReportsStayQueuedWhenTheyCannotBeDeleted aborts
    // deletes from reports, so the clean-up below would fail for the tests after it.
    ASSERT_TRUE(query.exec("DROP TRIGGER IF EXISTS keep_reports"));
    for (const char* table : {"settings", "reports", "base_library", "applet_info"}) {
      ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }
  }

  // Returns -1 if the query fails, which no expected count equals. SQL cannot bind a table name as
  // a value, so it is put into the text; pass only fixed names.
  static int Rows(const char* table) {
    QSqlQuery query(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)));
    return query.next() ? query.value(0).toInt() : -1;
  }
};

TEST_F(RepositoriesTest, SettingsKeepOneRowPerScopeAndKey) {
  EXPECT_FALSE(SettingsRepository::CountByAppstore("d0", "k"));
  EXPECT_TRUE(SettingsRepository::SetByAppstore("d0", "k", "1"));
  // The second write of the same scope and key replaces the value, so one row is left.
  EXPECT_TRUE(SettingsRepository::SetByAppstore("d0", "k", "2"));
  EXPECT_EQ(SettingsRepository::GetByAppstore("d0", "k"), "2");
  EXPECT_EQ(Rows("settings"), 1);
  EXPECT_TRUE(SettingsRepository::Exists("k")) << "the domain hash of the configuration is d0";
  // A key that exists only in another scope reads as empty text; there is no fallback between
  // "all" and "d0".
  EXPECT_EQ(SettingsRepository::GetByAppstore("all", "k"), "");
  EXPECT_TRUE(SettingsRepository::Set("k", "3"));
  EXPECT_EQ(SettingsRepository::Get("k"), "3");
  EXPECT_EQ(SettingsRepository::GetByAppstore("d0", "K"), "") << "keys are case-sensitive";
}

TEST_F(RepositoriesTest, AuthorizeDecisionsAreDeletedForThatAppletOnly) {
  // Near misses for deleting "vt_1": two of its settings that are no authorize decisions, an id
  // that matches if "_" is a wildcard, a longer id with the same beginning, and an id with "%".
  const QStringList keep = {"vt_1:privacy", "vt_1:resizable:1.0", "vta1:authorize:scope.camera",
                            "vt_10:authorize:scope.camera", "vt%1:authorize:x"};
  for (const QString& key : keep) ASSERT_TRUE(SettingsRepository::SetByAppstore("all", key, "v"));
  ASSERT_TRUE(SettingsRepository::SetByAppstore("all", "vt_1:authorize:scope.camera", "accept"));
  // The decisions lie in two scopes and both must go: 5 + 2 rows become 5.
  ASSERT_TRUE(SettingsRepository::SetByAppstore("d0", "vt_1:authorize:scope.record", "reject"));

  EXPECT_TRUE(SettingsRepository::DeleteAuthorizeSettings("vt_1"));
  EXPECT_EQ(Rows("settings"), keep.size()) << "\"_\" in the id is no wildcard";
  for (const QString& key : keep) EXPECT_TRUE(SettingsRepository::CountByAppstore("all", key)) << key.toStdString();
  // As a wildcard, "%" would also match the "a" in "vta1", whose decision must still be there
  // afterwards.
  EXPECT_TRUE(SettingsRepository::DeleteAuthorizeSettings("vt%1"));
  EXPECT_FALSE(SettingsRepository::CountByAppstore("all", "vt%1:authorize:x"));
  EXPECT_TRUE(SettingsRepository::CountByAppstore("all", "vta1:authorize:scope.camera"));
}

TEST_F(RepositoriesTest, ReportsComeOutOldestFirstAndLeaveAnEmptyQueue) {
  // Added with the later time first, so the order of the result can come only from the times and
  // not from the order of insertion.
  ASSERT_TRUE(ReportsRepository::Add("d0", Json{{"event_type", "b"}}, 2000));
  ASSERT_TRUE(ReportsRepository::Add("d0", Json{{"event_type", "a"}, {"text", "中文"}}, 1000));
  ASSERT_TRUE(ReportsRepository::Add("other", Json{{"event_type", "c"}}));
  EXPECT_EQ(ReportsRepository::Count("d0"), 2);

  // Takes the reports out of the queue of this scope; the one queued under "other" stays.
  const std::vector<Json> reports = ReportsRepository::TakeAll("d0");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["event_type"], "a");
  EXPECT_EQ(reports[0]["text"], "中文");
  EXPECT_EQ(reports[1]["event_type"], "b");
  EXPECT_EQ(ReportsRepository::Count("d0"), 0);
  EXPECT_EQ(ReportsRepository::Count("other"), 1);
}

TEST_F(RepositoriesTest, ReportsStayQueuedWhenTheyCannotBeDeleted) {
  ASSERT_TRUE(ReportsRepository::Add("d0", Json{{"n", 1}}));
  QSqlQuery query;
  // Makes every delete from reports fail while reads still work, the one case where taking reports
  // can stop halfway.
  ASSERT_TRUE(query.exec("CREATE TRIGGER keep_reports BEFORE DELETE ON reports "
                         "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  LogCapture capture;
  // Returns nothing although the read succeeded. If it handed out reports that are still queued,
  // the next call would deliver them a second time.
  EXPECT_TRUE(ReportsRepository::TakeAll("d0").empty());
  EXPECT_EQ(ReportsRepository::Count("d0"), 1);
  EXPECT_TRUE(capture.Contains("error|sql error: DELETE FROM reports WHERE appstore = ?"));
}

TEST_F(RepositoriesTest, TotalSizeCountsCharactersInUnitsOf1024) {
  EXPECT_EQ(ReportsRepository::TotalSize("d0"), 0);
  // The compact text of a string of n characters is n + 2 characters long (its quotes).
  ASSERT_TRUE(ReportsRepository::Add("d0", Json(std::string(1021, 'x'))));
  // 1022 characters and two quotes make 1024, and with the 1023 before them 2047, which is 1 when
  // divided by 1024 and rounded down. Counted in UTF-8 bytes, where the first character takes
  // three, it would be 2049 and give 2.
  ASSERT_TRUE(ReportsRepository::Add("d0", Json("中" + std::string(1021, 'y'))));
  EXPECT_EQ(ReportsRepository::TotalSize("d0"), 1) << "2047 characters";
  ASSERT_TRUE(ReportsRepository::Add("d0", Json("z")));
  EXPECT_EQ(ReportsRepository::TotalSize("d0"), 2) << "2050 characters";
}

TEST_F(RepositoriesTest, PeekedReportsStayUntilRemovedAndTrimKeepsTheNewest) {
  // Explicit times, one apart, fix the order; reports added within the same millisecond of the
  // clock would not have one.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ReportsRepository::Add("d0", Json{{"n", i}}, 1000 + i));
  const auto rows = ReportsRepository::Peek("d0");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front().report["n"], 0);
  // Removal goes by the row ids from Peek, so it deletes exactly the reports that were seen.
  // Reports 2, 3 and 4 remain, and trimming to 2 then drops the oldest, number 2.
  EXPECT_TRUE(ReportsRepository::Remove("d0", {rows[0].id, rows[1].id}));
  EXPECT_EQ(ReportsRepository::Count("d0"), 3);
  EXPECT_TRUE(ReportsRepository::Trim("d0", 2));
  const auto left = ReportsRepository::Peek("d0");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].report["n"], 3);
  EXPECT_EQ(left[1].report["n"], 4);
}

TEST_F(RepositoriesTest, ReportValuesLiveInTheSettingsOfTheServer) {
  // Values that were never stored read as 0 or as null JSON, not as an error.
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), 0);
  EXPECT_EQ(ReportsRepository::GetLastPublicReportTime(), 0);
  EXPECT_TRUE(ReportsRepository::GetReportConfig().is_null());

  const int64_t before = QDateTime::currentMSecsSinceEpoch();
  ReportsRepository::SetLastReportTime();
  ReportsRepository::SetLastPublicReportTime();
  // Not a strict comparison, as both readings of the clock can fall into the same millisecond.
  EXPECT_GE(ReportsRepository::GetLastReportTime(), before);
  EXPECT_GE(ReportsRepository::GetLastPublicReportTime(), before);
  EXPECT_EQ(SettingsRepository::GetByAppstore("d0", "last_report_time").toLongLong(),
            ReportsRepository::GetLastReportTime());

  EXPECT_TRUE(ReportsRepository::SetReportConfig(Json{{"interval", 30}}));
  EXPECT_EQ(ReportsRepository::GetReportConfig(), (Json{{"interval", 30}}));
  // Writes past the report functions to store unusable text. Broken JSON reads as null and a time
  // that is no number as 0, the same as a missing value.
  ASSERT_TRUE(SettingsRepository::Set("report_config", "{broken"));
  EXPECT_TRUE(ReportsRepository::GetReportConfig().is_null());
  ASSERT_TRUE(SettingsRepository::Set("last_report_time", "soon"));
  EXPECT_EQ(ReportsRepository::GetLastReportTime(), 0);
}

TEST_F(RepositoriesTest, BaseLibraryRecordRoundTrips) {
  // An unknown id gives a record with empty fields, so callers tell it by the empty version.
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty());
  BaseLibraryRepository::UpsertModel({"d0", "1.0.5", "first", 1});
  // The same id again overwrites version, description and type together and adds no row.
  BaseLibraryRepository::UpsertModel({"d0", "1.0.6", "second", 2});
  const auto record = BaseLibraryRepository::GetModelById("d0");
  EXPECT_EQ(record.appstore, "d0");
  EXPECT_EQ(record.version, "1.0.6");
  EXPECT_EQ(record.desc, "second");
  EXPECT_EQ(record.pkg_file_type, 2);
  EXPECT_EQ(Rows("base_library"), 1);

  QSqlQuery query;
  // The values go in by column order, so a change to the table has to be followed here. A NULL
  // file type is read as 0.
  ASSERT_TRUE(query.exec("INSERT INTO base_library VALUES ('old', '0.9', '', NULL)"));
  EXPECT_EQ(BaseLibraryRepository::GetModelById("old").pkg_file_type, 0);
  BaseLibraryRepository::DeleteModelById("d0");
  EXPECT_TRUE(BaseLibraryRepository::GetModelById("d0").version.isEmpty());
}

TEST_F(RepositoriesTest, AppletInfoIsStoredAsDeliveredAndParsedOnRead) {
  // The two spaces after "h1" are deliberate: parsing and writing the JSON again would lose them,
  // and the comparison below would fail.
  const QString text = R"({"hashcode":"h1",  "data":{"appId":"vt1","version":"2.0",)"
                       R"("customData":{"sourceFile":[{"fileMd5":"m"}]}}})";
  AppletInfoRepository::UpsertModel(text);
  QSqlQuery query("SELECT app_info FROM applet_info WHERE app_id = 'vt1'");
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toString(), text) << "not re-serialised";

  // The fields come from different depths of the JSON: the hash code from the top, the version
  // from "data" and the MD5 from the first source file. A field that is absent, here appstore, is
  // empty.
  const auto applet = AppletInfoRepository::GetModel("vt1");
  EXPECT_EQ(applet.version, "2.0");
  EXPECT_EQ(applet.fileMd5, "m");
  EXPECT_EQ(applet.hashcode, "h1");
  EXPECT_TRUE(applet.appstore.isEmpty());

  AppletInfoRepository::UpsertModel(R"({"hashcode":"x"})");
  EXPECT_EQ(AppletInfoRepository::GetModel("").hashcode, "x") << "no data: stored under the empty id";
  AppletInfoRepository::Delete("vt1");
  EXPECT_TRUE(AppletInfoRepository::GetModel("vt1").fileMd5.isEmpty());
}

}  // namespace

// The tests open no database themselves, so they need this main with its runner in place of the
// standard one of the test library.
int main(int argc, char** argv) { return veltor_test::RunWithDatabase(argc, argv); }
