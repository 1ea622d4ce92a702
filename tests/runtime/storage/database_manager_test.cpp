// The database manager: the schema on a first start, re-opening databases written earlier,
// databases that cannot be read (set aside and made anew), that may not be opened (the
// start fails) or that are locked (waited for).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include "file_access_override.h"
#include "log_capture.h"
#include "sqlcipher/sqlite3.h"
#include "storage/base_library_repository.h"
#include "storage/cipher_sql_driver.h"
#include "app/veltor_service.h"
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

// What lies where the database should be, and what a start makes of it.
struct DamagedCase {
  const char* name;
  void (*plant)(const QString& path);
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The names beside the database that a start set aside.
QStringList SetAside(const QString& root) {
  return QDir(root).entryList({"veltor.db.damaged-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

class DamagedDatabaseTest : public ::testing::TestWithParam<DamagedCase> {};

// A database that cannot be read is not the end of every start: it is kept aside, logged,
// and a new one takes its place at once (its records are caches the server gives again).
// (Each start runs in a child of its own, which plants and checks in its own data root.)
TEST_P(DamagedDatabaseTest, IsSetAsideAndMadeAnew) {
  veltor_test::StorageConfigScope scope;
  const QString path = scope.Root() + "/veltor.db";
  GetParam().plant(path);
  const bool folder = QFileInfo(path).isDir();
  const QByteArray planted = folder ? QByteArray() : ReadAll(path);
  EXPECT_EXIT(
      {
        int pauses = 0;
        DatabaseManager::GetInstance().SetRetryPause([&pauses] { ++pauses; });
        LogCapture capture;
        const bool opened = DatabaseManager::GetInstance().Open();
        const auto lines = capture.lines();
        const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
          return line.rfind("warning|database cannot be read, set aside as ", 0) == 0;
        });
        const bool whole = QSqlDatabase::database().tables().size() == 6 && !HasSqlError(capture);
        const bool failed = com::quandrel::veltor::service::VelTorService::GetInstance().StartFailure().has_value();
        const QStringList aside = SetAside(scope.Root());
        const QString kept = aside.size() == 1 ? scope.Root() + "/" + aside.front() : QString();
        const bool kept_as_was = !kept.isEmpty() && QFileInfo(kept).isDir() == folder && (folder || ReadAll(kept) == planted);
        std::fprintf(stderr, "opened %d logged %d whole %d pauses %d failed %d kept %d\n", opened, logged, whole, pauses,
                     failed, kept_as_was);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "opened 1 logged 1 whole 1 pauses 0 failed 0 kept 1");
}

void PlantOtherKey(const QString& path) { SeedOldDatabase(QFileInfo(path).path(), "not the password"); }
void PlantGarbage(const QString& path) { WriteAll(path, QByteArray(4096, '\x5a') + "not a database"); }
void PlantFolder(const QString& path) { QDir().mkpath(path + "/inside"); }
// A database of this program cut short: its first pages (with the schema) are whole, the
// pages of its rows are gone.
void PlantCutShort(const QString& path) {
  SeedOldDatabase(QFileInfo(path).path(), com::quandrel::veltor::settings::kDatabasePassword);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CipherSqlDriver::kDriverName), "rows");
    db.setDatabaseName(path);
    db.setPassword(QString::fromUtf8(com::quandrel::veltor::settings::kDatabasePassword));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO base_library VALUES ('s%1', '%2', 'row')")
                                 .arg(i)
                                 .arg(QString(100, QLatin1Char('v')))));
    }
    ASSERT_TRUE(db.commit());
  }
  QSqlDatabase::removeDatabase("rows");
  QFile file(path);
  ASSERT_GT(file.size(), 8 * 1024);
  ASSERT_TRUE(file.resize(3 * 1024));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabaseTest,
                         ::testing::Values(DamagedCase{"OtherKey", PlantOtherKey}, DamagedCase{"Garbage", PlantGarbage},
                                           DamagedCase{"Folder", PlantFolder},
                                           DamagedCase{"CutShort", PlantCutShort}),
                         [](const auto& info) { return std::string(info.param.name); });

// A database the process may not read or write is not damaged: it stays as it is, and the
// start fails at once with the database's failure record instead of trying for seconds.
TEST(DatabaseManagerTest, ADatabaseThatMayNotBeOpenedFailsTheStartAndStaysAsItIs) {
  veltor_test::StorageConfigScope scope;
  const QString path = scope.Root() + "/veltor.db";
  SeedOldDatabase(scope.Root(), com::quandrel::veltor::settings::kDatabasePassword);
  const QByteArray planted = ReadAll(path);
  ASSERT_TRUE(QFile(path).setPermissions(QFileDevice::Permissions()));
  EXPECT_EXIT(
      {
        QFile probe(path);
        if (!veltor_test::DropFileAccessOverride() || probe.open(QIODevice::ReadOnly)) {
          std::fprintf(stderr, "modes do not hold here\n");
          std::_Exit(0);
        }
        int pauses = 0;
        DatabaseManager::GetInstance().SetRetryPause([&pauses] { ++pauses; });
        const bool opened = DatabaseManager::GetInstance().Open();
        const auto failure = com::quandrel::veltor::service::VelTorService::GetInstance().StartFailure();
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const bool untouched = ReadAll(path) == planted && SetAside(scope.Root()).isEmpty();
        std::fprintf(stderr, "opened %d pauses %d failure %s untouched %d\n", opened, pauses,
                     failure ? failure->name.toUtf8().constData() : "none", untouched);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "opened 0 pauses 0 failure VT_SERVICE_DBERR untouched 1|modes do not hold here");
}

// A database another connection holds locked is not damaged either: the open waits for it
// and nothing is set aside.
TEST(DatabaseManagerTest, ALockedDatabaseIsWaitedForNotSetAside) {
  veltor_test::StorageConfigScope scope;
  const QString path = scope.Root() + "/veltor.db";
  SeedOldDatabase(scope.Root(), com::quandrel::veltor::settings::kDatabasePassword);
  EXPECT_EXIT(
      {
        // Another writer in the middle of a write (the journal of a rollback database keeps
        // readers out until it ends).
        sqlite3* writer = nullptr;
        CipherSqlDriver::OpenKeyed(path.toUtf8(), com::quandrel::veltor::settings::kDatabasePassword, &writer);
        sqlite3_exec(writer, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; INSERT INTO base_library VALUES ('d1', '2', '');",
                     nullptr, nullptr, nullptr);
        int pauses = 0;
        DatabaseManager::GetInstance().SetRetryPause([&pauses, &writer] {
          if (++pauses == 1) sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
        });
        const bool opened = DatabaseManager::GetInstance().Open();
        const bool kept = BaseLibraryRepository::GetModelById("d1").version == "2" && SetAside(scope.Root()).isEmpty();
        std::fprintf(stderr, "opened %d pauses %d kept %d\n", opened, pauses, kept);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "opened 1 pauses 1 kept 1");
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
