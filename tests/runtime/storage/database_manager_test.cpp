// The database manager: the schema on a first start, re-opening databases written earlier,
// and a database whose password does not match.
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "storage/base_library_repository.h"
#include "storage/cipher_sql_driver.h"
#include "storage/database_manager.h"
#include "storage_test_env.h"

#include <veltor/veltor_settings.h>

namespace {

using com::quandrel::veltor::service::BaseLibraryRepository;
using com::quandrel::veltor::service::DatabaseManager;
using com::quandrel::veltor::util::CipherSqlDriver;

QStringList Columns(const QString& table, const QString& connection = QString()) {
  QSqlDatabase db = connection.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(connection);
  const QSqlRecord record = db.record(table);
  QStringList names;
  for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
  return names;
}

QStringList Indexes() {
  QSqlQuery query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"));
  QStringList names;
  while (query.next()) names << query.value(0).toString();
  return names;
}

bool HasSqlError(const LogCapture& capture) {
  const auto lines = capture.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return line.rfind("error|sql error:", 0) == 0; });
}

// Writes a database the way an earlier version of the program left it: base_library
// without pkg_file_type, holding one row, under the given password.
void SeedOldDatabase(const QString& root, const char* password) {
  CipherSqlDriver::Register();
  QDir().mkpath(root);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CipherSqlDriver::kDriverName), "seed");
    db.setDatabaseName(root + "/veltor.db");
    db.setPassword(QString::fromUtf8(password));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("CREATE TABLE base_library(lib_appstore char(2000) PRIMARY KEY , "
                           "lib_version char(2000) , lib_desc text)"));
    ASSERT_TRUE(query.exec("INSERT INTO base_library VALUES ('d0', '1.0.5', 'old')"));
  }
  QSqlDatabase::removeDatabase("seed");
}

TEST(DatabaseManagerTest, FirstStartCreatesTheFolderAndTheWholeSchema) {
  veltor_test::StorageConfigScope scope;
  ASSERT_FALSE(QFileInfo::exists(scope.Root()));
  LogCapture capture;
  DatabaseManager::GetInstance().Open();

  EXPECT_TRUE(QFileInfo(scope.Root() + "/veltor.db").isFile());
  QStringList tables = QSqlDatabase::database().tables();
  tables.sort();
  EXPECT_EQ(tables, (QStringList{"applet", "applet_info", "base_library", "reports", "settings", "storage"}));
  EXPECT_TRUE(Indexes().contains("idx_storage_app_id_key"));
  EXPECT_TRUE(Indexes().contains("uidx_settings"));
  EXPECT_EQ(Columns("base_library"), (QStringList{"lib_appstore", "lib_version", "lib_desc", "pkg_file_type"}));
  EXPECT_EQ(Columns("applet").mid(22), (QStringList{"hashcode", "has_sub_packages", "packages"}));
  EXPECT_FALSE(HasSqlError(capture));
  // Writes go to the write-ahead log and are not each forced to the disk.
  QSqlQuery mode(QStringLiteral("PRAGMA journal_mode"));
  ASSERT_TRUE(mode.next());
  EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
  QSqlQuery sync(QStringLiteral("PRAGMA synchronous"));
  ASSERT_TRUE(sync.next());
  EXPECT_EQ(sync.value(0).toInt(), 1);

  // A second call opens nothing: it lists the drivers and returns.
  const size_t before = capture.lines().size();
  DatabaseManager::GetInstance().Open();
  ASSERT_EQ(capture.lines().size(), before + 1);
  EXPECT_EQ(capture.lines().back().rfind("info|qt database drivers:", 0), 0u);
  EXPECT_NE(capture.lines().back().find("SQLITECIPHER"), std::string::npos);
}

// The manager opens once per process, so every later start runs in a child process.
TEST(DatabaseManagerTest, RestartOnAnOlderDatabaseExtendsItSilentlyAndKeepsItsRows) {
  veltor_test::StorageConfigScope scope;
  SeedOldDatabase(scope.Root(), com::quandrel::veltor::settings::kDatabasePassword);
  EXPECT_EXIT(
      {
        LogCapture capture;
        DatabaseManager::GetInstance().Open();
        const auto record = BaseLibraryRepository::GetModelById("d0");
        const bool ok = !HasSqlError(capture) && record.version == "1.0.5" &&
                        record.pkg_file_type == 0 && Columns("base_library").size() == 4 &&
                        QSqlDatabase::database().tables().size() == 6;
        std::fprintf(stderr, ok ? "extended\n" : "wrong\n");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "extended");
}

TEST(DatabaseManagerTest, RestartOnItsOwnDatabaseRunsEveryStatementWithoutAnError) {
  veltor_test::StorageConfigScope scope;
  EXPECT_EXIT(
      {
        DatabaseManager::GetInstance().Open();  // first start in this child
        LogCapture capture;
        for (int i = 0; i < 2; ++i) DatabaseManager::GetInstance().CreateTables();
        std::_Exit(HasSqlError(capture) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DatabaseManagerTest, WrongPasswordEndsTheProcessAfterTenAttempts) {
  veltor_test::StorageConfigScope scope;
  SeedOldDatabase(scope.Root(), "not the password");
  EXPECT_EXIT(
      {
        int pauses = 0;
        DatabaseManager::GetInstance().SetRetryPause([&pauses] {
          std::fprintf(stderr, "pause %d\n", ++pauses);
        });
        DatabaseManager::GetInstance().Open();
        std::fprintf(stderr, "returned\n");
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0),
      "retry: 0\n(.|\n)*retry: 9\npause 10\n(.|\n)*Can not open connection: [^\n]*not a database");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Children start afresh (the manager opens once per process), not as forks of a parent
  // that may have opened it already.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  return RUN_ALL_TESTS();
}
