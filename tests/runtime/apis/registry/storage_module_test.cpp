// The storage APIs on a temporary data root: limits, empty texts, what a failed save leaves.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QFile>

#include "api_test_support.h"
#include "apis/api_manager.h"
#include "app/path_util.h"
#include "storage/applet_storage.h"

namespace {

using namespace veltor_test;
using com::quandrel::veltor::domain::kPageService;
using com::quandrel::veltor::service::ApiManager;
using com::quandrel::veltor::service::AppletStorage;

// Limits in UTF-16 units, counted over key and value together: 1048576 is 1024 * 1024, and the
// namespace holds ten times that.
constexpr int kEntryLimit = 1048576;
constexpr int kNamespaceLimit = 10485760;

class StorageModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A namespace of its own per test: the storage keeps every loaded one in memory.
    ConfigScope::Config().current_user_id_ =
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The slot starts as null and is handed to Dispatch, so a synchronous call that has nothing to
  // return shows as a null result.
  Json Sync(const QString& name, const Json& params = Json::object()) {
    auto request = Call(name, params);
    Json slot;
    registry_.Dispatch(request, answers_.Function(), &slot);
    return slot;
  }
  // The asynchronous call's answer: {"code": c, "data": d}.
  Json Async(const QString& name, const Json& params = Json::object()) {
    // With a null slot the answer comes through answers_. It is read right after Dispatch, so
    // these tests count on the callback having run by then.
    auto request = Call(name, params);
    registry_.Dispatch(request, answers_.Function(), nullptr);
    return {{"code", answers_.LastCode()}, {"data", answers_.LastData()}};
  }
  static Json Ok(const Json& data = Json::object()) { return {{"code", 0}, {"data", data}}; }
  // Covers failures whose only field is errMsg; a failure that carries more, such as "data not
  // found" with its empty data, has to be spelled out.
  static Json Failed(const char* reason) { return {{"code", 1}, {"data", {{"errMsg", reason}}}}; }

  int CurrentSize() { return Async("getStorageInfo")["data"]["currentSize"].get<int>(); }
  // The word "absent" stands for a file that cannot be opened, which keeps a missing file apart
  // from an empty one.
  QByteArray FileBytes() const {
    QFile file(com::quandrel::veltor::util::PathUtil::UserDataDirEx(QString(), true) + "/storage.dat");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("absent");
  }

  // Members are built in this order and destroyed in reverse: config_ is in place before registry_
  // is constructed and goes after it.
  ConfigScope config_;
  Targets targets_;
  Answers answers_;
  ApiManager registry_{Page(kPageService)};
};

TEST_F(StorageModuleTest, SetThenGetOnBothRoads) {
  EXPECT_EQ(Async("setStorage", {{"key", "k"}, {"data", "v1"}}), Ok());
  EXPECT_EQ(Async("getStorage", {{"key", "k"}}), Ok({{"data", "v1"}, {"dataType", ""}}));
  EXPECT_TRUE(Sync("setStorageSync", {{"key", "k"}, {"data", "v2"}}).is_null());
  EXPECT_EQ(Sync("getStorageSync", {{"key", "k"}}), (Json{{"data", "v2"}, {"dataType", ""}}));
  // A synchronous answer has no code, so the errMsg field is what tells a missing key from a
  // stored text.
  EXPECT_EQ(Sync("getStorageSync", {{"key", "none"}}), (Json{{"errMsg", "data not found"}, {"data", ""}}));
  // The size 3 is "k" (1) plus "v2" (2); the replaced "v1" no longer counts.
  EXPECT_EQ(Sync("getStorageInfoSync"), (Json{{"currentSize", 3}, {"limitSize", kNamespaceLimit}, {"keys", {"k"}}}));
  // Removing answers with the value it took out, in the form getStorage uses.
  EXPECT_EQ(Async("removeStorage", {{"key", "k"}}), Ok({{"data", "v2"}, {"dataType", ""}}));
  EXPECT_EQ(Async("getStorage", {{"key", "k"}}), (Json{{"code", 1}, {"data", {{"errMsg", "data not found"}, {"data", ""}}}}));
  EXPECT_EQ(Async("setStorage", {{"key", "a"}, {"data", "1"}}), Ok());
  EXPECT_TRUE(Sync("clearStorageSync").is_null());
  EXPECT_EQ(CurrentSize(), 0);
}

TEST_F(StorageModuleTest, ArgumentsThatAreMissingOrNotTextsCountAsNoKey) {
  // The answer names the key even where the key is good and only the data is missing, a number or
  // null. An empty data text is not among these rows because it is a valid value.
  const Json rows[] = {Json::object(), {{"key", ""}, {"data", "x"}}, {{"key", 5}, {"data", "x"}},
                       {{"key", "k"}}, {{"key", "k"}, {"data", 5}}, {{"key", "k"}, {"data", nullptr}},
                       Json::array()};
  for (const Json& params : rows) {
    EXPECT_EQ(Async("setStorage", params), Failed("key is empty")) << params.dump();
  }
  for (const char* name : {"getStorage", "removeStorage", "setStorage"}) {
    auto request = Call(name);
    // Replaces the request's parameters with text that does not parse; it must end like a missing
    // key, not in an exception.
    request.paramsString = "{not json";
    registry_.Dispatch(request, answers_.Function(), nullptr);
    EXPECT_EQ(answers_.LastData(), (Json{{"errMsg", "key is empty"}})) << name;
  }
  // None of the refused calls may have left an entry behind.
  EXPECT_EQ(CurrentSize(), 0);
}

TEST_F(StorageModuleTest, OneEntryMayHoldExactlyTheEntryLimit) {
  // The one-letter key takes one unit, so 1048575 units of value fill the entry exactly and one
  // more "x" is refused.
  const std::string at_limit(kEntryLimit - 1, 'x');
  EXPECT_EQ(Async("setStorage", {{"key", "k"}, {"data", at_limit}}), Ok());
  EXPECT_EQ(Async("setStorage", {{"key", "k"}, {"data", at_limit + "x"}}),
            Failed("单个key允许存储的最大数据长度为 1MB"));
  // The refused replacement left the earlier value in place, so the size is still that of the full
  // entry.
  EXPECT_EQ(CurrentSize(), kEntryLimit);
  // Units are UTF-16: one character outside the basic plane counts twice.
  const std::string wide = std::string(kEntryLimit - 2, 'x') + "\xf0\x9f\x98\x80";
  // The value is 1048574 + 2 = 1048576 units, and the key "w" makes it 1048577, one over. Counted
  // in characters it would be exactly at the limit and pass.
  EXPECT_EQ(Async("setStorage", {{"key", "w"}, {"data", wide}}), Failed("单个key允许存储的最大数据长度为 1MB"));
}

TEST_F(StorageModuleTest, AFullNamespaceTakesReplacementsOfEqualSizeOnly) {
  // Filled to the limit in one save: every save writes the whole namespace, so ten entries
  // set one after the other would write some 55 MB.
  {
    AppletStorage& storage = AppletStorage::GetInstance();
    // Held while the map, the recorded size and the file are changed together; the block ends it
    // before the calls below are dispatched.
    QMutexLocker lock(&storage.mutex_);
    auto map = storage.Load(QString(), "vtapp1");
    // Each key is two units long, so an entry is 2 + 1048574 = 1048576 units, and nine of them
    // make 9437184.
    for (int i = 0; i < 9; ++i) map->insert(QString("k%1").arg(i), QString(kEntryLimit - 2, 'v'));
    // "k9" takes 1048566 units and "z" with its nine letters takes 10, which brings the sum to
    // 10485760 exactly.
    map->insert("k9", QString(kEntryLimit - 2 - 10, 'v'));
    map->insert("z", QString(9, 'z'));
    // The size is kept apart from the map, and inserting straight into the map does not update it,
    // so it is set here by hand.
    storage.sizes_[storage.NamespaceKey(QString(), "vtapp1")] = AppletStorage::SizeOf(*map);
    ASSERT_TRUE(storage.Save(QString(), "vtapp1", map));
  }
  EXPECT_EQ(CurrentSize(), kNamespaceLimit);
  // Ten letters in place of nine put the total one unit over the limit.
  EXPECT_EQ(Async("setStorage", {{"key", "z"}, {"data", "abcdefghij"}}), Failed("SetStorage:fail 10485760"));
  // An empty value still costs the length of its key, here one unit.
  EXPECT_EQ(Async("setStorage", {{"key", "x"}, {"data", ""}}), Failed("SetStorage:fail 10485760"));
  // The old entry's size is taken off before the new one is added; otherwise even an equal
  // replacement would be refused in a full namespace.
  EXPECT_EQ(Async("setStorage", {{"key", "z"}, {"data", "abcdefghi"}}), Ok());
  EXPECT_EQ(CurrentSize(), kNamespaceLimit);
  EXPECT_EQ(Async("getStorage", {{"key", "z"}}), Ok({{"data", "abcdefghi"}, {"dataType", ""}}));
}

// The answer leaves "data" out but keeps code 0, whereas a missing key gives code 1 and an empty
// "data". Callers must go by the code, not by the presence of data.
TEST_F(StorageModuleTest, AnEmptyTextIsStoredAndAnsweredWithoutData) {
  EXPECT_EQ(Async("setStorage", {{"key", "e"}, {"data", ""}}), Ok());
  EXPECT_EQ(Async("getStorage", {{"key", "e"}}), Ok({{"dataType", ""}}));
  EXPECT_EQ(Async("removeStorage", {{"key", "e"}}), Ok({{"dataType", ""}}));
}

TEST_F(StorageModuleTest, RemovingAnAbsentKeyDoesNotWriteTheFile) {
  ASSERT_EQ(Async("setStorage", {{"key", "k"}, {"data", "v"}}), Ok());
  // The file is deleted behind the storage's back, so any save during the next call would bring it
  // back and be seen.
  ASSERT_TRUE(QFile::remove(com::quandrel::veltor::util::PathUtil::UserDataDirEx(QString(), true) + "/storage.dat"));
  // An absent key is a success with an empty object, without even the dataType that a stored empty
  // text gives.
  EXPECT_EQ(Async("removeStorage", {{"key", "absent"}}), Ok());
  EXPECT_EQ(FileBytes(), "absent");
}

// Runs the body with writes limited to `bytes` per file, as on a full disk.
template <typename Body>
void WithFileSizeLimit(rlim_t bytes, Body body) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
  // code under test can report.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  limited.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  body();
  // The limit goes back before the signal's handling does, so no write can meet the low limit
  // while the signal is fatal again.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
}

TEST_F(StorageModuleTest, AFailedSaveChangesNothingAndFails) {
  ASSERT_EQ(Async("setStorage", {{"key", "k"}, {"data", "old"}}), Ok());
  ASSERT_EQ(Async("setStorage", {{"key", "gone"}, {"data", "still here"}}), Ok());
  const QByteArray before = FileBytes();
  const int size = CurrentSize();
  // The limit equals the present file size, so the old content would fit but a namespace grown by
  // 4096 letters does not.
  WithFileSizeLimit(rlim_t(before.size()), [&] {
    EXPECT_EQ(Async("setStorage", {{"key", "k"}, {"data", std::string(4096, 'n')}}), Failed("storage write failed"));
    EXPECT_EQ(Async("setStorage", {{"key", "new"}, {"data", std::string(4096, 'n')}}), Failed("storage write failed"));
  });
  // Removing makes the file shorter, so the limit must refuse any write at all.
  WithFileSizeLimit(0, [&] {
    EXPECT_EQ(Async("removeStorage", {{"key", "gone"}}), Failed("storage write failed"));
    EXPECT_EQ(Async("clearStorage"), Failed("storage write failed"));
  });
  // The file is compared byte for byte; the size and the reads after it check that the state in
  // memory was not changed ahead of the failed save.
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(CurrentSize(), size);
  EXPECT_EQ(Async("getStorage", {{"key", "k"}}), Ok({{"data", "old"}, {"dataType", ""}}));
  EXPECT_EQ(Async("getStorage", {{"key", "gone"}}), Ok({{"data", "still here"}, {"dataType", ""}}));
  // The key whose first save failed must not be found in memory either.
  EXPECT_EQ(Async("getStorage", {{"key", "new"}})["code"], 1);
}

}  // namespace
