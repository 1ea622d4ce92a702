/*
 * Exercises the SQLCipher driver through Qt's own QSqlDatabase and QSqlQuery, from binding values
 * and reporting errors to keys, locks and file modes. The driver has to be registered before a
 * connection is added, which the fixture does once per suite. Each test works on a database in its
 * own temporary folder; many write it under one connection name, close it and open it again under
 * another. Connections live in Qt's process-wide registry, so they are removed after each test.
 * Where a test needs a rival process, a raw SQLite handle on the same file plays that part.
 */
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "sqlcipher/sqlite3.h"
#include "storage/cipher_sql_driver.h"
#include "storage/prepared_cipher_connection.h"

namespace {

using com::quandrel::veltor::util::CipherSqlDriver;
using com::quandrel::veltor::util::PreparedCipherConnection;

// A percent sign followed by s would be altered by printf-style formatting, and a key changed on
// its way would no longer open the file. There is no single quote in it, which lets the tool test
// below put it between quotes unescaped.
constexpr char kPassword[] = "pa%s#w{o}rd!+x";

class CipherSqlDriverTest : public ::testing::Test {
 protected:
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
  // hence the statics. The derived key suite runs this function again, and the static app is then
  // reused, since a process may hold only one.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "cipher_sql_driver_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    CipherSqlDriver::Register();
  }

  // Runs before dir_ is destroyed, so the connections are closed while their file still exists.
  // Passing false keeps the lookup from opening a closed connection again. That temporary handle
  // is gone before removeDatabase, which warns when a connection is still in use.
  void TearDown() override {
    for (const QString& name : QSqlDatabase::connectionNames()) {
      QSqlDatabase::database(name, false).close();
      QSqlDatabase::removeDatabase(name);
    }
  }

  QString DbPath() const { return dir_.filePath(QStringLiteral("test.db")); }

  // Returns the name of a new connection on the test file, open or not.
  QString Connect(const QString& name, const QString& password, bool* opened) {
    // The local handle ends with this function but the connection stays registered under its name,
    // which is why the name is what callers get back. A failed open is reported through opened,
    // and the error stays readable on the connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(CipherSqlDriver::kDriverName), name);
    db.setDatabaseName(DbPath());
    db.setPassword(password);
    *opened = db.open();
    return name;
  }

  // An ASSERT that fails here returns from this helper only; the calling test goes on.
  void CreateFileWithRow(const QString& value) {
    bool opened = false;
    const QString name = Connect(QStringLiteral("writer"), QLatin1String(kPassword), &opened);
    ASSERT_TRUE(opened) << QSqlDatabase::database(name, false).lastError().text().toStdString();
    QSqlQuery query(QSqlDatabase::database(name));
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(value text)")));
    ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
    query.addBindValue(value);
    ASSERT_TRUE(query.exec());
    // Releases the statement before the close below, so the file is left with no statement pending
    // on it.
    query.finish();
    QSqlDatabase::database(name, false).close();
  }

  QTemporaryDir dir_;
};

TEST_F(CipherSqlDriverTest, IsListedAmongQtDrivers) {
  EXPECT_TRUE(QSqlDatabase::drivers().contains(QLatin1String(CipherSqlDriver::kDriverName)));
}

TEST_F(CipherSqlDriverTest, BoundValuesComeBackWithTheirTypes) {
  bool opened = false;
  QSqlDatabase db = QSqlDatabase::database(Connect(QStringLiteral("c"), QLatin1String(kPassword), &opened));
  ASSERT_TRUE(opened);
  QSqlQuery query(db);
  // Columns declared without a type get no affinity, so SQLite stores each value in the type it
  // was bound with.
  ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(a, b, c, d, e)")));

  // Each value would show a different loss: 1 << 40 is 1099511627776 and does not fit in 32 bits,
  // the text holds quotes and non-ASCII characters, and the blob starts with a zero byte, so its
  // length of 3 must be passed on rather than found by a terminator.
  const QVariantList values = {QVariant(), QVariant(qlonglong(1) << 40), QVariant(2.5),
                               QVariant(QStringLiteral("中文 'text' %_")),
                               QVariant(QByteArray("\0\x01\xff", 3))};
  ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?)")));
  for (const QVariant& v : values) query.addBindValue(v);
  ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
  EXPECT_EQ(query.numRowsAffected(), 1);

  ASSERT_TRUE(query.exec(QStringLiteral("SELECT a, b, c, d, e FROM t")));
  ASSERT_TRUE(query.next());
  EXPECT_TRUE(query.isNull(0));
  EXPECT_EQ(query.value(0).toInt(), 0);
  for (int i = 1; i < values.size(); ++i) EXPECT_EQ(query.value(i), values[i]) << "column " << i;
  EXPECT_EQ(query.record().fieldName(3), QStringLiteral("d"));
  EXPECT_FALSE(query.next());

  // Named placeholders are turned into positional ones by Qt before they reach the driver.
  ASSERT_TRUE(query.prepare(QStringLiteral("SELECT count(*) FROM t WHERE d = :d")));
  query.bindValue(QStringLiteral(":d"), values[3]);
  ASSERT_TRUE(query.exec());
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toInt(), 1);
}

TEST_F(CipherSqlDriverTest, StatementErrorsAreReportedNotThrown) {
  bool opened = false;
  QSqlDatabase db = QSqlDatabase::database(Connect(QStringLiteral("c"), QLatin1String(kPassword), &opened));
  ASSERT_TRUE(opened);
  QSqlQuery query(db);
  ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(k text PRIMARY KEY)")));
  EXPECT_FALSE(query.exec(QStringLiteral("CREATE TABLE t(k text)")));
  EXPECT_NE(query.lastError().databaseText().indexOf(QStringLiteral("already exists")), -1);

  ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
  EXPECT_FALSE(query.exec()) << "a missing value is not bound as null";
  // The failed exec leaves the statement prepared, so binding the value is enough to run it. The
  // value stays bound, and the exec after the successful one inserts "x" again and breaks the
  // primary key.
  query.addBindValue(QStringLiteral("x"));
  ASSERT_TRUE(query.exec());
  EXPECT_FALSE(query.exec()) << "unique key";
  EXPECT_FALSE(query.exec(QStringLiteral("SELEC nothing")));
}

TEST_F(CipherSqlDriverTest, TransactionsCommitAndRollBack) {
  bool opened = false;
  QSqlDatabase db = QSqlDatabase::database(Connect(QStringLiteral("c"), QLatin1String(kPassword), &opened));
  ASSERT_TRUE(opened);
  QSqlQuery query(db);
  ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v)")));
  ASSERT_TRUE(db.transaction());
  ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
  ASSERT_TRUE(db.rollback());
  ASSERT_TRUE(db.transaction());
  ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
  ASSERT_TRUE(db.commit());
  // Joins all rows into one text, so a rollback that kept its row would give "1,2" instead of "2".
  ASSERT_TRUE(query.exec(QStringLiteral("SELECT group_concat(v) FROM t")));
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toString(), QStringLiteral("2"));
  EXPECT_EQ(db.tables(), QStringList{QStringLiteral("t")});
}

struct KeyCase {
  const char* name;
  const char* password;
  bool opens;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class CipherSqlDriverKeyTest : public CipherSqlDriverTest,
                               public ::testing::WithParamInterface<KeyCase> {};

TEST_P(CipherSqlDriverKeyTest, OnlyTheRightPasswordOpensTheFile) {
  CreateFileWithRow(QStringLiteral("secret row"));
  bool opened = false;
  const QString name = Connect(QStringLiteral("reader"), QString::fromUtf8(GetParam().password), &opened);
  QSqlDatabase db = QSqlDatabase::database(name, false);
  ASSERT_EQ(opened, GetParam().opens) << db.lastError().text().toStdString();
  if (!opened) {
    // SQLCipher cannot tell a wrong key from a damaged file: the first page does not decrypt to a
    // valid database, and SQLite reports that it is not one.
    EXPECT_TRUE(db.lastError().driverText().contains(QLatin1String("not a database")))
        << db.lastError().driverText().toStdString();
    return;
  }
  QSqlQuery query(db);
  ASSERT_TRUE(query.exec(QStringLiteral("SELECT value FROM t")));
  ASSERT_TRUE(query.next());
  EXPECT_EQ(query.value(0).toString(), QStringLiteral("secret row"));
}

INSTANTIATE_TEST_SUITE_P(Keys, CipherSqlDriverKeyTest,
                         ::testing::Values(KeyCase{"right", kPassword, true},
                                           KeyCase{"wrong", "pa%s#w{o}rd!+y", false},
                                           KeyCase{"prefix", "pa%s#w{o}rd!+", false},
                                           KeyCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection opened ahead is taken only by an open of the same file with the same key; a
// wrong key ahead fails as a wrong key does, and any other open opens on its own.
TEST_F(CipherSqlDriverTest, AConnectionOpenedAheadServesOnlyItsOwnFileAndKey) {
  CreateFileWithRow(QStringLiteral("ahead"));
  struct Case {
    const char* name;
    QString path;
    const char* password;
    bool opens;
  };
  const Case cases[] = {
      {"same file and key", DbPath(), kPassword, true},
      {"wrong key", DbPath(), "pa%s#w{o}rd!+y", false},
      {"another file", dir_.filePath(QStringLiteral("other.db")), kPassword, true},
  };
  for (const Case& c : cases) {
    // The connection ahead is for c.path, but Connect opens DbPath() in every round. In the
    // "another file" case the two differ, so the prepared connection must be passed over and the
    // row still read from the test file.
    PreparedCipherConnection::Start(c.path, QString::fromUtf8(c.password));
    bool opened = false;
    const QString name = Connect(QString::fromLatin1(c.name), QString::fromUtf8(c.password), &opened);
    QSqlDatabase db = QSqlDatabase::database(name, false);
    ASSERT_EQ(opened, c.opens) << c.name << " " << db.lastError().text().toStdString();
    if (!opened) {
      EXPECT_TRUE(db.lastError().driverText().contains(QLatin1String("not a database"))) << c.name;
      continue;
    }
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT value FROM t"))) << c.name;
    ASSERT_TRUE(query.next()) << c.name;
    EXPECT_EQ(query.value(0).toString(), QStringLiteral("ahead"));
    db.close();
  }
  // Nothing is left over for a later open.
  EXPECT_EQ(PreparedCipherConnection::Take(DbPath(), QLatin1String(kPassword)), nullptr);
}

// A file still empty when the connection would be opened ahead gets no such connection: a
// key given to an empty file takes a salt of its own, and another process (a second runtime
// on the same data root) that writes the file first would leave that connection with a salt
// the file does not hold, every statement failing as if the key were wrong.
TEST_F(CipherSqlDriverTest, AFileEmptyAheadIsOpenedWhenTheProgramOpensIt) {
  { QFile empty(DbPath()); ASSERT_TRUE(empty.open(QIODevice::WriteOnly)); }
  PreparedCipherConnection::Start(DbPath(), QString::fromUtf8(kPassword));
  // The other process, here a connection of its own, writes the file first.
  sqlite3* other = nullptr;
  ASSERT_EQ(CipherSqlDriver::OpenKeyed(DbPath().toUtf8(), kPassword, &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (value TEXT); INSERT INTO t VALUES ('theirs');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close_v2(other);
  bool opened = false;
  QSqlDatabase program = QSqlDatabase::database(Connect(QStringLiteral("program"), kPassword, &opened), false);
  ASSERT_TRUE(opened) << program.lastError().text().toStdString();
  QSqlQuery read(program);
  ASSERT_TRUE(read.exec(QStringLiteral("SELECT value FROM t"))) << read.lastError().text().toStdString();
  ASSERT_TRUE(read.next());
  EXPECT_EQ(read.value(0).toString(), QStringLiteral("theirs"));
}

// An open while another runtime holds the file for writing (its tables at its start) waits
// for it instead of failing as locked.
TEST_F(CipherSqlDriverTest, AnOpenWaitsForAnotherWriterInsteadOfFailing) {
  CreateFileWithRow(QStringLiteral("held"));
  sqlite3* other = nullptr;
  ASSERT_EQ(CipherSqlDriver::OpenKeyed(DbPath().toUtf8(), kPassword, &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once instead of at the first write, so the file is already held
  // when the thread starts.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread writer([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  bool opened = false;
  const QString name = Connect(QStringLiteral("waiting"), QLatin1String(kPassword), &opened);
  // The thread uses the handle until its COMMIT, so it must end before the handle is closed. No
  // ASSERT stands between its start and this join, because returning with a joinable std::thread
  // ends the process.
  writer.join();
  sqlite3_close_v2(other);
  EXPECT_TRUE(opened) << QSqlDatabase::database(name, false).lastError().text().toStdString();
}

TEST_F(CipherSqlDriverTest, NewFileIsPrivateToItsOwner) {
  CreateFileWithRow(QStringLiteral("x"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(DbPath()).constData(), &info), 0);
  // The mask keeps the nine permission bits and drops the file type; 0600 is read and write for
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CipherSqlDriverTest, FileOpensWithTheSqlcipherToolAndItsKeyPragma) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
  if (tool.isEmpty()) GTEST_SKIP() << "the sqlcipher tool is not installed";
  CreateFileWithRow(QStringLiteral("read by the tool"));

  // Feeds the script to the tool's standard input and closes it, since the tool reads until end of
  // input. Error output is merged in because the check for the refused read looks for its message
  // there.
  auto run = [&](const QByteArray& script) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {DbPath()});
    process.write(script);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    return process.readAll();
  };
  const QByteArray keyed =
      run(QByteArray("PRAGMA key='") + kPassword + "';\nSELECT value FROM t;\n");
  EXPECT_NE(keyed.indexOf("read by the tool"), -1) << keyed.constData();
  // The same file without the key must give an error and not the row, which shows that the first
  // run succeeded through its key and not because the file is plain.
  const QByteArray unkeyed = run("SELECT value FROM t;\n");
  EXPECT_EQ(unkeyed.indexOf("read by the tool"), -1);
  EXPECT_NE(unkeyed.indexOf("not a database"), -1) << unkeyed.constData();
}

TEST_F(CipherSqlDriverTest, ClosingUnderALiveQueryLeavesTheQueryInert) {
  bool opened = false;
  QSqlDatabase db = QSqlDatabase::database(Connect(QStringLiteral("c"), QLatin1String(kPassword), &opened));
  ASSERT_TRUE(opened);
  QSqlQuery query(db);
  ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v)")));
  ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO t VALUES (1), (2)")));
  ASSERT_TRUE(query.exec(QStringLiteral("SELECT v FROM t")));
  ASSERT_TRUE(query.next());
  // One of the two rows is still unread here, so without the close the next() below would succeed.
  db.close();
  EXPECT_FALSE(query.next());
  EXPECT_FALSE(query.exec(QStringLiteral("SELECT 1")));
}

}  // namespace
