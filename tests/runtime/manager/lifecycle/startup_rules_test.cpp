// Rules of the lifecycle that need no running applet: the page a path resolves to, which
// crash dumps stay, when the device report is due, and the records the applet manager makes
// known to queued signals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QTemporaryDir>

#include "domain/app_config.h"
#include "domain/json_meta_type.h"
#include "manager/app_clean_handler.h"
#include "manager/app_manager.h"
#include "manager/app_report_handler.h"

namespace {

using com::quandrel::veltor::domain::AppConfig;
using com::quandrel::veltor::manager::AppCleanHandler;
using com::quandrel::veltor::manager::AppManager;
using com::quandrel::veltor::manager::AppReportHandler;

// A result of 0 means the text was parsed. A failure is recorded but the config is still returned,
// so the checks that use it run on.
AppConfig Parsed(const char* app_json) {
  AppConfig config;
  EXPECT_EQ(config.InitWithJsonString(QString::fromUtf8(app_json)), 0) << app_json;
  return config;
}

// A path is taken only if it exactly equals a candidate. Otherwise the entry page is used if it is
// a candidate itself, and failing that the first candidate. In frameset mode the candidates are
// the tab pages instead of the page list.
TEST(ResolvePagePath, CandidatesEntryPageAndFallback) {
  const AppConfig pages = Parsed(R"({"pages":["p/a","p/b","p/c"],"entryPagePath":"p/b"})");
  // The entry page p/x is not in the list, so an empty path falls through to p/a.
  const AppConfig no_entry = Parsed(R"({"pages":["p/a","p/b"],"entryPagePath":"p/x"})");
  const char* tabs = R"({"pages":["p/a","p/b","t/one","t/two"],"entryPagePath":"t/two","resizable":true,)"
                     R"("frameset":true,"tabBar":{"list":[{"pagePath":"t/one"},{"pagePath":"t/two"}]}})";
  const AppConfig frameset = Parsed(tabs);
  const AppConfig frameset_entry_not_tab =
      Parsed(R"({"pages":["p/a","t/one"],"entryPagePath":"p/a","resizable":true,"frameset":true,)"
             R"("tabBar":{"list":[{"pagePath":"t/one"}]}})");
  // Frameset mode needs both flags and a tab list; otherwise the page list counts.
  const AppConfig resizable_only =
      Parsed(R"({"pages":["p/a","t/one"],"resizable":true,"tabBar":{"list":[{"pagePath":"t/one"}]}})");
  struct Row {
    const AppConfig* config;
    const char* path;
    const char* expected;
  };
  // A leading slash or an ".html" ending is not stripped: "/p/c" and "p/c.html" miss p/c and give
  // the entry page p/b. In frameset mode p/a is a page but no tab, so it gives the entry tab
  // t/two, or the first tab t/one where the entry page is no tab either.
  const Row rows[] = {
      {&pages, "", "p/b"},
      {&pages, "p/c", "p/c"},
      {&pages, "p/zzz", "p/b"},
      {&pages, "/p/c", "p/b"},
      {&pages, "p/c.html", "p/b"},
      {&no_entry, "", "p/a"},
      {&frameset, "", "t/two"},
      {&frameset, "t/one", "t/one"},
      {&frameset, "p/a", "t/two"},
      {&frameset_entry_not_tab, "p/a", "t/one"},
      {&resizable_only, "", "p/a"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppConfig::ResolvePagePath(*row.config, QString::fromUtf8(row.path)), QString::fromUtf8(row.expected))
        << row.path;
  }
  // With no pages at all there is nothing to fall back to, so the result is empty even for a
  // plausible path.
  EXPECT_EQ(AppConfig::ResolvePagePath(AppConfig(), QStringLiteral("p/a")), QString());
}

TEST(CleanHandler, KeepsTheLastFiveCrashDumpsByName) {
  struct Row {
    int dumps;
    int removed;
  };
  for (const Row& row : {Row{7, 2}, Row{5, 0}, Row{3, 0}, Row{0, 0}}) {
    QTemporaryDir root;
    QStringList names;
    // Files are created from the highest number down, so creation order is the reverse of name
    // order. With seven dumps, removal by age would take crash_7 and crash_6, whereas removal by
    // name takes crash_1 and crash_2.
    for (int i = 0; i < row.dumps; ++i) names << QStringLiteral("crash_%1.dmp").arg(row.dumps - i);
    for (const QString& name : names) {
      QFile file(root.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // An empty file with another ending, which must survive in every row, even when dumps are
    // removed.
    QFile(root.filePath(QStringLiteral("keep.log"))).open(QIODevice::WriteOnly);
    AppCleanHandler::RemoveOldDumps(root.path());
    QStringList left = QDir(root.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
    EXPECT_EQ(left.size(), row.dumps - row.removed) << row.dumps;
    // After sorting, mid(2) of seven names leaves crash_3 to crash_7. Text order equals number
    // order only while the numbers have one digit, as "crash_10" sorts before "crash_2".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(left, names.mid(row.removed)) << row.dumps;
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("keep.log"))));
  }
}

TEST(ReportHandler, DeviceReportOnlyForItsKeyKindAndAtMostWeekly) {
  constexpr int64_t kDay = 24LL * 3600 * 1000;
  // A fixed time keeps the rows independent of the clock, and lies far enough from 0 that a last
  // report at 0 is long overdue.
  const int64_t now = 100 * kDay;
  const QStringList device_key{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("2")};
  struct Row {
    QStringList key;
    int64_t last;
    bool due;
  };
  // Exactly seven days is still too soon; eight is due. The key must have three parts with "2" as
  // the third, so "2" in second place of a two-part key does not count, however old the last
  // report is.
  const Row rows[] = {
      {device_key, 0, true},
      {device_key, now - 6 * kDay, false},
      {device_key, now - 7 * kDay, false},
      {device_key, now - 8 * kDay, true},
      {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1")}, 0, false},
      {{QStringLiteral("a"), QStringLiteral("2")}, 0, false},
      {{}, 0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppReportHandler::DeviceReportDue(row.key, row.last, now), row.due) << row.key.join('&').toStdString()
                                                                                  << " " << row.last;
  }
}

TEST(FatalErrors, KindStoredAndListedDecideWhetherTheStartEnds) {
  namespace util = com::quandrel::veltor::util;
  const util::ErrorCode listed{QStringLiteral("VZ_APP_ID_NOT_FOUND"), QStringLiteral("t"), QStringLiteral("m"),
                               QStringLiteral("1")};
  const util::ErrorCode unlisted{QStringLiteral("VZ_SOMETHING_NEW"), QStringLiteral("t"), QStringLiteral("m"),
                                 QStringLiteral("2")};
  struct Row {
    int kind;
    bool stored;
    bool is_listed;
    bool fatal;
  };
  // Kind 0 is fatal unless something is stored and the code is unlisted. Kind 1 is fatal in both
  // its rows, though unlisted. Kind 2 depends on the listing alone, stored or not. The values 3
  // and -1 are not fatal even with a listed code.
  const Row rows[] = {
      {0, false, false, true}, {0, false, true, true}, {0, true, false, false}, {0, true, true, true},
      {1, false, false, true}, {1, true, false, true}, {2, false, false, false}, {2, true, true, true},
      {2, false, true, true},  {3, false, true, false}, {-1, true, true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppManager::IsFatalError(static_cast<util::ExtraErrorType>(row.kind), row.is_listed ? listed : unlisted,
                                       row.stored),
              row.fatal)
        << row.kind << row.stored << row.is_listed;
  }
}

TEST(AppManagerMetaTypes, TheRecordsOfQueuedSignalsAreKnownByTheirNames) {
  // Called for its effect only: the lookups below need the type names registered by then.
  AppManager::GetInstance();
  for (const char* name : {"NotifyType", "nlohmann::json", "VelTorBridgeModel", "PageModel", "NaviType", "int64_t"}) {
    // Qt finds a queued argument's type by the name spelled in the signal, so the short names must
    // be registered as written. An unknown name would keep the queued call from being delivered.
    EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
  }
  // The privacy records' signals name the same type by its short name.
  EXPECT_EQ(QMetaType::type("json"), QMetaType::type("nlohmann::json"));
  // A queued call copies its argument through the type registered under the name.
  const nlohmann::json value = {{"scope", "scope.userInfo"}, {"authorize_status", 0}};
  const QVariant copy(QMetaType::type("nlohmann::json"), &value);
  EXPECT_EQ(copy.value<nlohmann::json>(), value);
}

}  // namespace
