// The runtime program started as the host's SDK library starts it: the real "VelTor"
// from the bundle tree with a sealed start text, in a private data folder. Each row is one
// way the boot ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "veltor_sdkcore_common.h"

namespace {

using Json = nlohmann::json;

constexpr int kWaitMs = 60000;
constexpr const char* kAppId = "vt_applet_1";
constexpr const char* kDomain = "https://open.example.com";
constexpr const char* kSecret = "s3cr3t-value-9f2c";
constexpr const char* kSdkKey = "sdk-key-value-77ab";

QByteArray Seal(const QByteArray& plain) {
  QByteArray out((plain.size() + 16) * 2 + 16, '\0');
  uint32_t length = static_cast<uint32_t>(out.size());
  if (vt_sdkcore_encode_sm_content(plain.constData(), static_cast<uint32_t>(plain.size()), out.data(), &length) != 0) {
    return {};
  }
  out.truncate(static_cast<int>(length));
  return out;
}

QString Md5Hex(const char* text) {
  return QString::fromLatin1(QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Md5).toHex());
}

QString LogFolderName() { return QStringLiteral("logs_") + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")); }

// How the program is started and what it must leave behind.
struct BootCase {
  const char* name;
  std::optional<Json> patch;          // start parameters over the valid base; none: no start text
  const char* raw_start = nullptr;    // a start text used as is (not sealed)
  const char* switch_arg = nullptr;   // an argument in place of the start text
  bool hold_lock = false;             // another process holds the applet's lock
  bool move_logs = false;             // "process.veltor.path" names another folder
  int quit_signal = 0;                // 0: the program ends by itself
  const char* log_line = nullptr;     // nullptr: nothing may be logged at all
  bool engine = false;                // the engine started (profile folder and engine log)
};

void PrintTo(const BootCase& c, std::ostream* out) { *out << c.name; }

class BootProcessTest : public ::testing::TestWithParam<BootCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    // The host's end of the link: a runtime that loses it closes, so a program meant to
    // run until a quit signal needs one to connect to.
    ASSERT_TRUE(link_.listen(temp_.filePath(QStringLiteral("link.sock"))));
    root_ = temp_.filePath(QStringLiteral("xdg/VelTor"));
    moved_ = temp_.filePath(QStringLiteral("elsewhere"));
  }

  QStringList Arguments() const {
    const BootCase& c = GetParam();
    if (c.switch_arg != nullptr) return {QString::fromLatin1(c.switch_arg)};
    if (c.raw_start != nullptr) return {QString::fromLatin1(c.raw_start)};
    if (!c.patch) return {};
    // A row whose parameters are a JSON string seals that text as it is.
    if (c.patch->is_string()) return {SealedArgument(c.patch->get<std::string>())};
    Json start = {{"app_id", kAppId}, {"domain", kDomain}, {"sdk_version", "1.7.3"},
                  {"secret", kSecret}, {"sdk_key", kSdkKey}, {"sock", link_.fullServerName().toStdString()}};
    if (c.move_logs) start["process.veltor.path"] = moved_.toStdString();
    start.merge_patch(*c.patch);
    return {SealedArgument(start.dump())};
  }

  static QString SealedArgument(const std::string& text) {
    return QString::fromLatin1(Seal(QByteArray::fromStdString(text)));
  }

  // Holds the exclusive lock on the applet's guard file, as a running runtime would.
  int HoldLock() const {
    const QString folder = root_ + QLatin1Char('/') + Md5Hex(kDomain);
    QDir().mkpath(folder);
    const int fd = ::open(QFile::encodeName(folder + QLatin1Char('/') + Md5Hex(kAppId)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? fd : -1;
  }

  QString LogFolder() const { return (GetParam().move_logs ? moved_ : root_) + QLatin1Char('/') + LogFolderName(); }

  QByteArray InfoLog() const {
    QFile file(LogFolder() + QStringLiteral("/info.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QStringList FilesNamed(const QString& name) const {
    QStringList found;
    QDirIterator it(temp_.path(), {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }

  QTemporaryDir temp_;
  QLocalServer link_;
  QString root_;
  QString moved_;
};

TEST_P(BootProcessTest, EndsAsItShould) {
  const BootCase& c = GetParam();
  const int lock = c.hold_lock ? HoldLock() : -1;
  ASSERT_EQ(c.hold_lock, lock >= 0);

  QProcess runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("VELTOR_DEBUG"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), temp_.filePath(QStringLiteral("xdg")));
  env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  runtime.setProcessEnvironment(env);
  runtime.setProcessChannelMode(QProcess::ForwardedChannels);
  runtime.start(QStringLiteral(VELTOR_PROGRAM_PATH), Arguments());
  ASSERT_TRUE(runtime.waitForStarted(kWaitMs));

  if (c.quit_signal != 0) {
    // Quit requests are caught from the start of main and wait for the event loop.
    EXPECT_TRUE(QTest::qWaitFor([this] { return InfoLog().contains("params_plain: "); }, kWaitMs));
    ::kill(static_cast<pid_t>(runtime.processId()), c.quit_signal);
  }
  ASSERT_TRUE(runtime.waitForFinished(kWaitMs));
  if (lock >= 0) ::close(lock);
  EXPECT_EQ(runtime.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(runtime.exitCode(), 0);

  if (c.log_line == nullptr) {
    EXPECT_EQ(FilesNamed(QStringLiteral("info.log")), QStringList());
  } else {
    const QByteArray log = InfoLog();
    EXPECT_TRUE(log.contains(c.log_line)) << log.toStdString();
    EXPECT_FALSE(log.contains(kSecret) || log.contains(kSdkKey)) << log.toStdString();
  }
  const bool cache = QFileInfo::exists(root_ + QStringLiteral("/cache/libcef_cache"));
  const bool engineLog = QFileInfo::exists(LogFolder() + QStringLiteral("/cef.log"));
  EXPECT_EQ(cache, c.engine);
  EXPECT_EQ(engineLog, c.engine);
  if (c.move_logs) {
    EXPECT_FALSE(QFileInfo::exists(root_ + QLatin1Char('/') + LogFolderName()));
  }
  if (c.quit_signal != 0) {
    // An orderly end released and deleted the applet's guard file.
    EXPECT_FALSE(QFileInfo::exists(root_ + QLatin1Char('/') + Md5Hex(kDomain) + QLatin1Char('/') + Md5Hex(kAppId)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ExitPaths, BootProcessTest,
    ::testing::Values(
        BootCase{"NoArgument", std::nullopt},
        BootCase{"NotJson", Json("not json {")},
        BootCase{"NotSealed", std::nullopt, "c3RhcnQgdGV4dCB0aGF0IGlzIG5vdCBzZWFsZWQ="},
        BootCase{"EmptyObject", Json("{}")},
        BootCase{"OlderVersion", Json{{"sdk_version", "1.7.2"}}, nullptr, nullptr, false, false, 0,
                 "version not match, exit! VelTor wrapper:  1.7.2  VelTor:  1.7.3"},
        BootCase{"LongerVersion", Json{{"sdk_version", "1.7.30"}}, nullptr, nullptr, false, false, 0,
                 "version not match, exit! VelTor wrapper:  1.7.30  VelTor:  1.7.3"},
        BootCase{"LockHeld", Json::object(), nullptr, nullptr, true, false, 0, "get lock fail exit"},
        BootCase{"RendererSubprocess", std::nullopt, nullptr, "--type=renderer"},
        BootCase{"HelperProcess", Json{{"helper_process", "1"}, {"app_id", kAppId}}, nullptr, nullptr, false, false,
                 SIGTERM, "........terminate", false},
        BootCase{"HelperProcessOtherText", Json{{"helper_process", "true"}}, nullptr, nullptr, false, false, SIGTERM,
                 "........terminate", true},
        BootCase{"MovedLogFolder", Json::object(), nullptr, nullptr, false, true, SIGTERM, "........terminate", true},
        BootCase{"Sigterm", Json::object(), nullptr, nullptr, false, false, SIGTERM, "........terminate", true},
        BootCase{"Sigint", Json::object(), nullptr, nullptr, false, false, SIGINT, "........terminate", true},
        BootCase{"Sighup", Json::object(), nullptr, nullptr, false, false, SIGHUP, "........terminate", true}),
    [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
