/*
 * Checks a Qt translator whose table is a JSON document, looked up by context and then by a dotted
 * key. Failed lookups differ: a known context without the key gives the key back, while an unknown
 * context gives a null string, which makes Qt fall back to the source text. A Load that succeeds
 * replaces the whole table, and one that fails leaves it as it was. The tests ask for rows of the
 * built-in table, feed in odd files, switch languages and finally read from several threads during
 * reloads.
 */
#include "app/translate_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/path_util.h"
#include "log_capture.h"

namespace {

using com::quandrel::veltor::util::PathUtil;
using com::quandrel::veltor::util::TranslateService;

constexpr char kWindow[] = "com::quandrel::veltor::manager::AppWindow";
constexpr char kPages[] = "com::quandrel::veltor::manager::AppPageManager";
constexpr char kFail[] = "com::quandrel::veltor::widgets::VeltorFaileWidget";

class BuiltInTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(translator_.Load(TranslateService::kBuiltInLanguage, TranslateService::kBuiltInFolder));
  }
  // Calls the translator directly, so a null answer stays visible; QCoreApplication::translate
  // would turn it into the source text.
  QString Tr(const char* context, const char* key, const char* disambiguation = nullptr) {
    return translator_.translate(context, key, disambiguation);
  }
  TranslateService translator_;
};

TEST_F(BuiltInTable, TellingRows) {
  // With "global" as the disambiguation the key is read from the top level of the table, so the
  // context does not matter.
  EXPECT_EQ(Tr("any", "language", "global"), "zh_CN");
  EXPECT_EQ(Tr("com::quandrel::veltor::widgets::VelCapsule", "more"), QString::fromUtf8("更多"));
  EXPECT_EQ(Tr(kWindow, "clearCache.content"), QString::fromUtf8("确定清理缓存并退出吗？"));
  EXPECT_EQ(Tr("com::quandrel::veltor::widgets::VeltorSettingWidget", "no_authorize"), QString::fromUtf8("“%1”未使用任何权限"));
  EXPECT_EQ(Tr(kFail, "VZ_APP_ID_NOT_FOUND.title"), QString::fromUtf8("小程序打开失败"));
  EXPECT_EQ(Tr(kFail, "VZ_APP_ID_NOT_FOUND.content"), QString::fromUtf8("小程序不存在，请检查 AppID"));
  EXPECT_EQ(Tr(kFail, "VZ_SERVICE_EXCEPTION.title"), QString::fromUtf8("服务不可用"));
  // A list is handed out as its JSON text, for the caller to parse.
  EXPECT_EQ(Tr(kPages, "unableOpenPage.content"),
            QString::fromUtf8(R"(["未登记，无法打开当前页面，请联系开发者反馈问题。","已被运营端放入黑名单"])"));
  EXPECT_EQ(Tr("com::quandrel::veltor::service::PrivacyService", "camera.type"), QString::fromUtf8("访问你的摄像头"));
}

TEST_F(BuiltInTable, FailurePageRowsFollowTheErrorTable) {
  // Every row of the error table except VT_OFFLINE_FILE_ERROR has a title in the failure page's context.
  for (const char* name : {"VZ_DOMAIN_NOT_IN_WHITELIST", "VT_MA_REMOVED", "OVER_FRQ_LIMIT", "VZ_SERVER_ERR",
                           "VT_QR_CODE_SAME_APPID_ERROR", "VZ_QR_CODE_EXPIRED"}) {
    const std::string key = std::string(name) + ".title";
    // A missing row would give the key back, so an answer that differs from the key proves that
    // the row exists.
    EXPECT_NE(Tr(kFail, key.c_str()), QString::fromStdString(key)) << name;
  }
  EXPECT_EQ(Tr(kFail, "VT_OFFLINE_FILE_ERROR.title"), "VT_OFFLINE_FILE_ERROR.title");
  EXPECT_EQ(Tr(kFail, "VZ_SERVICE_EXCEPTION.content"), "VZ_SERVICE_EXCEPTION.content");
}

TEST_F(BuiltInTable, GroupsAndPathsThatStopEarly) {
  // A key that ends at a group gives the group as compact JSON text with its keys sorted.
  EXPECT_EQ(Tr(kWindow, "clearCache"),
            QString::fromUtf8(R"({"cancel":"取消","confirm":"确定","content":"确定清理缓存并退出吗？"})"));
  // The path goes on below a text, where there is nothing to descend into, so the whole key comes
  // back.
  EXPECT_EQ(Tr(kWindow, "clearCache.content.more"), "clearCache.content.more");
  EXPECT_EQ(Tr("com::quandrel::veltor::widgets::VelCapsule", "normalize"), "normalize");
  EXPECT_TRUE(Tr("com::quandrel::veltor::widgets::VeltorFeedbackWidget", "webview").startsWith("{\""));
}

TEST_F(BuiltInTable, UnknownContextsGiveNullAndWarnOnlyForOurOwnClasses) {
  LogCapture capture;
  EXPECT_TRUE(Tr("com::quandrel::veltor::service::FileService", "open").isNull());
  EXPECT_TRUE(Tr("QFileDialog", "open").isNull());
  // Two lookups failed but one line was logged: the context from Qt's own classes stays silent,
  // since Qt asks for many texts this table does not hold.
  ASSERT_EQ(capture.lines().size(), 1u);
  // rfind from position 0 tests for a prefix, so whatever the log adds after the key is not
  // compared.
  EXPECT_EQ(capture.lines()[0].rfind("warning|TranslateService::translate com::quandrel::veltor::service::FileService open", 0), 0u)
      << capture.lines()[0];
}

TEST_F(BuiltInTable, InstalledTranslatorAnswersQtRequests) {
  QCoreApplication::installTranslator(&translator_);
  EXPECT_EQ(QCoreApplication::translate("com::quandrel::veltor::widgets::VelTitleBarWidget", "back"), QString::fromUtf8("返回"));
  // The translator gives null for this context, and Qt then returns the source text.
  EXPECT_EQ(QCoreApplication::translate("SomeQtClass", "Cancel"), "Cancel");
  // Taken out again so that later tests in this process are not answered by this table.
  QCoreApplication::removeTranslator(&translator_);
}

TEST(TranslateServiceLoad, FilesThatAreMissingOrInvalidKeepTheTable) {
  QTemporaryDir dir;
  TranslateService translator;
  EXPECT_FALSE(translator.Load("xx", dir.path()));
  QFile bad(dir.path() + "/bad.json");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The comma before the closing brace makes this invalid JSON.
  bad.write("{\"language\": \"bad\",}");
  bad.close();
  EXPECT_FALSE(translator.Load("bad", dir.path()));
  // Neither failed load filled the table, so even a top-level lookup gives its key back.
  EXPECT_EQ(translator.translate("c", "language", "global"), "language");

  // Lines are joined without their line ends: a number split over two lines joins up.
  QFile split(dir.path() + "/split.json");
  ASSERT_TRUE(split.open(QIODevice::WriteOnly));
  // The line end falls inside the number, so the parser sees 1234 once the lines are joined; the
  // number is then given out as text.
  split.write("{\"language\": \"en\",\n\"c\": {\"n\": 12\n34}}\n");
  split.close();
  ASSERT_TRUE(translator.Load("split", dir.path()));
  EXPECT_EQ(translator.translate("c", "n"), "1234");

  QFile array(dir.path() + "/array.json");
  ASSERT_TRUE(array.open(QIODevice::WriteOnly));
  array.write("[1]");
  array.close();
  // An array is valid JSON, so this load succeeds and the earlier table goes: context "c" is
  // unknown now and its answer is null rather than "1234".
  ASSERT_TRUE(translator.Load("array", dir.path()));
  EXPECT_TRUE(translator.translate("c", "n").isNull());
  EXPECT_EQ(translator.translate("c", "language", "global"), "language");
}

TEST(TranslateServiceLanguage, LanguagesFolderIsPreferredWhenPresent) {
  const QString folder = PathUtil::ResourcesDir("languages");
  // Clears what an earlier run may have left, since the first half needs the folder to be absent.
  QDir(folder).removeRecursively();
  TranslateService without;
  ASSERT_TRUE(without.LoadLanguage("en_US"));
  // The load succeeded although en_US was asked for: without the folder the built-in Chinese table
  // is used whatever the language.
  EXPECT_EQ(without.translate("c", "language", "global"), "zh_CN");

  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + "/en_US.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"language": "en_US", "com::quandrel::veltor::widgets::VelCapsule": {"more": "More"}})");
  file.close();
  TranslateService with;
  ASSERT_TRUE(with.LoadLanguage("en_US"));
  EXPECT_EQ(with.translate("c", "language", "global"), "en_US");
  EXPECT_EQ(with.translate("com::quandrel::veltor::widgets::VelCapsule", "more"), "More");
  QDir(PathUtil::ResourcesDir("")).removeRecursively();
}

// Qt asks the installed translators from any thread (a socket's error text on the network
// thread, say). The main thread meanwhile replaces the table and ends the translator: no
// reader may see a table that is being freed, and every answer is one of the two texts.
TEST(TranslateServiceThreads, OtherThreadsTranslateWhileTheTableIsReplacedAndTheTranslatorEnds) {
  const QString expected = QString::fromUtf8("确定清理缓存并退出吗？");
  std::atomic<bool> stop{false};
  std::atomic<int> strange{0};
  std::atomic<long> asked{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const QString text = QCoreApplication::translate(kWindow, "clearCache.content");
        // Between two translators none is installed and Qt returns the key itself, so that text is
        // as valid as the translation. Anything else counts as strange.
        if (text != expected && text != QLatin1String("clearCache.content")) ++strange;
        ++asked;
      }
    });
  }
  int loaded = 0;
  for (int round = 0; round < 100; ++round) {
    auto translator = std::make_unique<TranslateService>();
    loaded += translator->Load(TranslateService::kBuiltInLanguage, TranslateService::kBuiltInFolder);
    QCoreApplication::installTranslator(translator.get());
    for (int reload = 0; reload < 5; ++reload) {
      loaded += translator->Load(TranslateService::kBuiltInLanguage, TranslateService::kBuiltInFolder);
    }
    // The QTranslator base destructor also uninstalls, but it runs after the derived members are
    // destroyed, too late for readers still using the table.
    translator.reset();  // still installed: it must take itself out before its table goes
  }
  // The readers loop until they see this flag, so it must be set before the joins.
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // Each round loads once before installing and five times after, so 100 rounds make 600
  // successful loads.
  EXPECT_EQ(loaded, 100 * 6);
  // Zero strange answers would prove nothing if no reader had asked.
  EXPECT_GT(asked.load(), 0);
  EXPECT_EQ(strange.load(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt installs translators only while an application object exists, so it is made before the
  // tests run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
