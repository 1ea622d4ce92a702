// Key-value storage of applets: the namespace, the "storage.dat" format, failed saves and a
// crash in the middle of one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>

#include <gtest/gtest.h>

#include "storage/applet_storage.h"
#include "storage_test_env.h"
#include "veltor_sdkcore_common.h"

namespace {

using com::quandrel::veltor::service::AppletStorage;
using Map = AppletStorage::Map;

// Gives each test its own storage root and its own namespace within the process-wide
// AppletStorage. Set and LoadFresh go through the storage's own lock, map and size table, while
// File names the one file that they all end up in.
class AppletStorageTest : public ::testing::Test {
 protected:
  // A namespace of its own for each test: the storage keeps every loaded one in memory.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // In parameterised tests the name includes the parameter, so each bad file also gets a
    // namespace that has not been loaded yet.
    first_ = QString::fromUtf8(info->name());
  }

  // The path contains neither part of the namespace. Two namespaces therefore share this file,
  // which lets a test read it again under another second name.
  QString File() const {
    return scope_.Root() + "/d0/userdata/default/ident/storage.dat";
  }

  // What the API modules do: change the shared map and its size under the lock, then save.
  bool Set(const QString& key, const QString& value, const QString& second = "vtapp1") {
    AppletStorage& storage = AppletStorage::GetInstance();
    // The lock covers the whole sequence from Load to Save, because the map is shared and sizes_
    // must agree with it.
    QMutexLocker lock(&storage.mutex_);
    std::shared_ptr<Map> map = storage.Load(first_, second);
    map->insert(key, value);
    // The size is updated before Save, so a failed save has to take back both the map entry and
    // this number.
    storage.sizes_[storage.NamespaceKey(first_, second)] = AppletStorage::SizeOf(*map);
    return storage.Save(first_, second, map);
  }

  // Reads from disk only when the namespace has not been loaded before; otherwise it returns what
  // is in memory. Tests pass an unused second name to check the file and "vtapp1" to check the
  // cached state. The map is copied while the lock is still held.
  Map LoadFresh(const QString& second) {
    AppletStorage& storage = AppletStorage::GetInstance();
    QMutexLocker lock(&storage.mutex_);
    return *storage.Load(first_, second);
  }

  veltor_test::StorageConfigScope scope_;
  QString first_;
};

// Opens the file the way another reader of the format would: content codec, Base64, then
// the big-endian count and UTF-16 strings of the data stream.
QByteArray StreamBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "missing";
  const QByteArray sealed = file.readAll();
  QByteArray opened(sealed.size() + 100, '\0');
  // The length goes in as the buffer's capacity and comes back as the number of bytes written,
  // which is why the result is trimmed with left() below.
  uint32_t length = uint32_t(opened.size());
  if (vt_sdkcore_decode_sm_content(sealed.constData(), uint32_t(sealed.size()), opened.data(),
                                   &length) != 0) {
    return "unopened";
  }
  return QByteArray::fromBase64(opened.left(int(length)));
}

TEST_F(AppletStorageTest, NamespaceKeyEndsWithTheUserOrDefalut) {
  AppletStorage& storage = AppletStorage::GetInstance();
  // The spelling "defalut" is what the key really contains when no user is set, so it has to be
  // kept as it is.
  EXPECT_EQ(storage.NamespaceKey("d0", "vt"), "d0:vt:defalut");
  scope_.Config().current_user_id_ = "u1";
  EXPECT_EQ(storage.NamespaceKey("d0", "vt"), "d0:vt:u1");
}

TEST_F(AppletStorageTest, InfoOfAnUntouchedApplet) {
  const auto result = AppletStorage::GetInstance().GetInfo(first_, "vtapp1");
  EXPECT_EQ(result.status, 0);
  // The limit is 10 * 1024 * 1024 = 10485760.
  EXPECT_EQ(result.data, (nlohmann::json{{"currentSize", 0}, {"limitSize", 10485760},
                                         {"keys", nlohmann::json::array()}}));
  // Asking for information must not create the file.
  EXPECT_FALSE(QFile::exists(File()));
}

TEST_F(AppletStorageTest, FileHoldsTheSealedStreamInDescendingKeyOrder) {
  ASSERT_TRUE(Set("k", "v"));
  // The stream is a four-byte entry count, then key and value, each as a byte length followed by
  // big-endian UTF-16. "k" is thus 00000002 006b: two bytes, one unit.
  EXPECT_EQ(StreamBytes(File()), QByteArray::fromHex("00000001" "00000002006b" "000000020076"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &info), 0);
  // The mask keeps the permission bits alone: read and write for the owner, nothing for anyone
  // else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(Set("b", "2"));
  ASSERT_TRUE(Set("a", "1"));
  EXPECT_EQ(StreamBytes(File()),
            QByteArray::fromHex("00000003" "00000002006b000000020076" "000000020062000000020032"
                                "000000020061000000020031"));
  // GetInfo lists the keys in ascending order, the reverse of the file.
  const auto info_result = AppletStorage::GetInstance().GetInfo(first_, "vtapp1");
  EXPECT_EQ(info_result.data["keys"], (nlohmann::json{"a", "b", "k"}));
  // Three keys and three values of one unit each make 6.
  EXPECT_EQ(info_result.data["currentSize"], 6);

  // Another namespace reads the same file afresh.
  EXPECT_EQ(LoadFresh("other"), (Map{{"a", "1"}, {"b", "2"}, {"k", "v"}}));
}

TEST_F(AppletStorageTest, SizesCountUtf16Units) {
  ASSERT_TRUE(Set("e", QString::fromUtf8("\xf0\x9f\x98\x80")));  // one character, two units
  // One unit for the key "e" and two for the surrogate pair make 3; counting UTF-8 bytes would
  // give 5.
  EXPECT_EQ(AppletStorage::GetInstance().GetInfo(first_, "vtapp1").data["currentSize"], 3);
}

TEST_F(AppletStorageTest, ClearLeavesAnEmptyMapOnDisk) {
  ASSERT_TRUE(Set("k", "v"));
  const auto result = AppletStorage::GetInstance().Clear(first_, "vtapp1");
  EXPECT_EQ(result.status, 0);
  // Clearing writes a stream with a count of zero instead of deleting the file.
  EXPECT_EQ(StreamBytes(File()), QByteArray::fromHex("00000000"));
  EXPECT_EQ(AppletStorage::GetInstance().GetInfo(first_, "vtapp1").data["currentSize"], 0);
}

struct BadFile {
  const char* name;
  QByteArray bytes;
};

class AppletStorageBadFileTest : public AppletStorageTest,
                                 public ::testing::WithParamInterface<BadFile> {};

// The bad bytes must be on disk before the first load, because a loaded namespace stays in memory.
// The last check uses a new second name, so it reads the replaced file and not the cached map.
TEST_P(AppletStorageBadFileTest, LoadsAsAnEmptyMapAndIsReplacedOnSave) {
  QDir().mkpath(QFileInfo(File()).path());
  QFile file(File());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(GetParam().bytes);
  file.close();
  EXPECT_TRUE(LoadFresh("vtapp1").isEmpty());
  ASSERT_TRUE(Set("k", "v"));
  EXPECT_EQ(LoadFresh("again"), (Map{{"k", "v"}}));
}

// The reverse of StreamBytes: Base64 first, then the content codec. The output buffer is larger
// than the Base64 text, and the result is cut to the length that the codec reports.
QByteArray SealedOf(const QByteArray& stream) {
  const QByteArray base64 = stream.toBase64();
  QByteArray sealed(base64.size() * 6 + 100, '\0');
  uint32_t length = uint32_t(sealed.size());
  vt_sdkcore_encode_sm_content(base64.constData(), uint32_t(base64.size()), sealed.data(), &length);
  return sealed.left(int(length));
}

// The last two rows are sealed correctly but contradict themselves: one announces two entries and
// holds one, the other announces a string of 8 bytes and holds 2.
INSTANTIATE_TEST_SUITE_P(
    Files, AppletStorageBadFileTest,
    ::testing::Values(
        BadFile{"empty", QByteArray()},
        BadFile{"not_sealed", QByteArray("plain text, not sealed")},
        BadFile{"other_cipher_marker", QByteArray("__&AE&__") + SealedOf(QByteArray::fromHex("00000000"))},
        BadFile{"count_beyond_entries", SealedOf(QByteArray::fromHex("00000002" "00000002006b000000020076"))},
        BadFile{"string_cut_short", SealedOf(QByteArray::fromHex("00000001" "00000008006b"))}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored file that cannot be read back whole: what the applet's calls make of it.
struct DamagedFile {
  const char* name;
  // A plain function pointer, so the lambdas in the list below must not capture anything.
  QByteArray (*damage)(const QByteArray& good);  // the file's bytes from a good file's
};

class AppletStorageDamagedFileTest : public AppletStorageTest,
                                     public ::testing::WithParamInterface<DamagedFile> {};

// The damaged file is kept aside (never overwritten), the first call says the storage was
// damaged, and the calls after it work on a new, empty storage.
TEST_P(AppletStorageDamagedFileTest, IsSetAsideAndTheFirstCallSaysSo) {
  // Two entries, "k" with value "k" and "l" with value "l".
  const QByteArray good = SealedOf(QByteArray::fromHex("00000002" "00000002006b00000002006b" "00000002006c00000002006c"));
  QDir().mkpath(QFileInfo(File()).path());
  const QByteArray damaged = GetParam().damage(good);
  // The text "folder" is a marker and not file content: in that case a directory is put where the
  // file belongs.
  if (damaged == "folder") {
    ASSERT_TRUE(QDir().mkpath(File()));
  } else {
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
  }
  AppletStorage& storage = AppletStorage::GetInstance();
  const auto first = storage.GetItem(first_, "vtapp1", {{"key", "k"}});
  EXPECT_EQ(first.status, 1);
  // rfind with position 0 tests for a prefix, so the message may carry more text after "storage
  // damaged".
  EXPECT_EQ(first.data.value("errMsg", "").rfind("storage damaged", 0), 0u) << first.data;
  // AllEntries includes directories, which the "folder" case needs because the directory itself is
  // moved aside.
  const QStringList aside = QDir(QFileInfo(File()).path()).entryList({"storage.dat.damaged-*"}, QDir::AllEntries);
  ASSERT_EQ(aside.size(), 1);
  const QString kept = QFileInfo(File()).path() + "/" + aside.front();
  if (damaged == "folder") {
    EXPECT_TRUE(QFileInfo(kept).isDir());
  } else {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
  }
  EXPECT_EQ(storage.GetItem(first_, "vtapp1", {{"key", "k"}}).data.value("errMsg", ""), "data not found");
  EXPECT_EQ(storage.SetItem(first_, "vtapp1", {{"key", "n"}, {"data", "new"}}).status, 0);
  // Only the new entry is stored; nothing from the damaged file is merged in. "new" has three
  // units, hence the length 00000006.
  EXPECT_EQ(StreamBytes(File()), QByteArray::fromHex("00000001" "00000002006e00000006006e00650077"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AppletStorageDamagedFileTest,
    ::testing::Values(
        DamagedFile{"byte_changed",
                    [](const QByteArray& good) {
                      QByteArray bytes = good;
                      // Choosing between "A" and "B" guarantees that the middle byte really
                      // changes, whatever it was before.
                      bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'A' ? 'B' : 'A';
                      return bytes;
                    }},
        DamagedFile{"cut_short", [](const QByteArray& good) { return good.left(good.size() / 2); }},
        DamagedFile{"emptied", [](const QByteArray&) { return QByteArray(); }},
        DamagedFile{"longer_than_its_entries",
                    [](const QByteArray&) {
                      // One complete entry followed by two spare bytes: data left over after the
                      // announced entries also counts as damage.
                      return SealedOf(QByteArray::fromHex("00000001" "00000002006b00000002006b" "0000"));
                    }},
        DamagedFile{"folder", [](const QByteArray&) { return QByteArray("folder"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppletStorageTest, FailedSaveIsReportedAndTheChangeRolledBack) {
  ASSERT_TRUE(Set("kept", "1"));
  QFile::remove(File());
  ASSERT_TRUE(QDir().mkpath(File()));  // a folder where the file must go: the save cannot land
  EXPECT_FALSE(Set("lost", "2"));
  AppletStorage& storage = AppletStorage::GetInstance();
  // This namespace is already loaded, so the check sees the map in memory, from which "lost" must
  // be gone again.
  EXPECT_EQ(LoadFresh("vtapp1"), (Map{{"kept", "1"}}));
  // "kept" has four units and "1" has one, so the size is back at 5.
  EXPECT_EQ(storage.GetInfo(first_, "vtapp1").data["currentSize"], 5);
  // Clear saves as well, so it fails in the same way and must leave the old entry in place.
  EXPECT_EQ(storage.Clear(first_, "vtapp1").status, 1);
  EXPECT_EQ(LoadFresh("vtapp1"), (Map{{"kept", "1"}}));
}

TEST_F(AppletStorageTest, CrashInTheMiddleOfASaveLeavesThePreviousFile) {
  ASSERT_TRUE(Set("before", "crash"));
  // The statement runs in a child process, so neither the limit nor the kill reaches the test
  // itself. The value has 200 * 1024 characters, about 400 KiB in UTF-16, far above the 64 KiB
  // limit. If the save were not stopped, _Exit(0) would end the child normally and the signal
  // check would fail.
  EXPECT_EXIT(
      {
        // The process may write at most 64 KiB per file: the save is killed mid-write.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        Set("big", QString(200 * 1024, QLatin1Char('x')));
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  // "after" has not been loaded in this process, so the map comes from the file that the killed
  // save left behind.
  EXPECT_EQ(LoadFresh("after"), (Map{{"before", "crash"}}));
}

}  // namespace

int main(int argc, char** argv) {
  // The application object exists before the first test and outlives the last one.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
