/*
 * Builds the process-wide surroundings of the network tests and turns what the services emit into
 * records a test can inspect. SetUp goes from the data root and the application through the
 * runtime context to the loopback peers, the trusted CA and the registered fake page; TearDown
 * unregisters the page before freeing it and drops the application last. Events reach the fake
 * page by a direct slot call or as a bridge script, and both routes end in one list in order of
 * arrival. Answers of calls go into a state shared with the recorder. Waiting turns the event
 * loop.
 */
#include "network_test_env.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "app/message_targets.h"
#include "app/path_util.h"
#include "app/translate_service.h"
#include "app/veltor_service.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::test {

namespace {

std::unique_ptr<QCoreApplication> g_app;
// TearDown leaves this one alone, so the folder outlives the application and is removed with the
// other static objects at exit.
std::unique_ptr<QTemporaryDir> g_data_home;
std::unique_ptr<util::TranslateService> g_translator;

// "ServiceJSBridge.subscribeHandler('<name>',<payload>,'<id>');"
const QRegularExpression& ScriptPattern() {
  // The payload group is greedy and may span lines, and the anchored end makes the last quoted
  // number the id. Quotes or commas inside the payload therefore do not cut it short:
  // subscribeHandler('onX',{"a":"b,'1'"},'7'); gives onX, the whole object and 7.
  static const QRegularExpression kPattern(
      QStringLiteral(R"(^ServiceJSBridge\.subscribeHandler\('([^']*)',(.*),'(-?\d+)'\);$)"),
      QRegularExpression::DotMatchesEverythingOption);
  return kPattern;
}

}  // namespace

// ---- ServicePageFake

std::vector<json> ServicePageFake::Of(const std::string& name) const {
  std::vector<json> out;
  for (const auto& event : events) {
    if (event.name == name) out.push_back(event.payload);
  }
  return out;
}

bool ServicePageFake::WaitFor(const std::string& name, size_t count, int timeout_ms) const {
  // Counts afresh on each poll and accepts more events than asked for, so a test that needs an
  // exact number must check it afterwards.
  return WaitUntil([&] { return Of(name).size() >= count; }, timeout_ms);
}

void ServicePageFake::CallServiceSubscribeHandler(const QString& name, const QString& json_text, int64_t view_id) {
  events.push_back({name.toStdString(), util::JsonUtil::Parse(json_text.toStdString()), view_id, false});
}

void ServicePageFake::OnServiceMessage(const VelTorBridgeModel& model) {
  if (model.extraCommand != QLatin1String("__execute_service_bridge")) return;
  const auto match = ScriptPattern().match(model.paramsString);
  if (!match.hasMatch()) {
    // A script that does not fit the pattern is kept as an event with its raw text instead of
    // being dropped, so a test that expects no events, or certain ones, shows it.
    events.push_back({"<unreadable script>", model.paramsString.toStdString(), -1, true});
    return;
  }
  events.push_back({match.captured(1).toStdString(), util::JsonUtil::Parse(match.captured(2).toStdString()),
                    match.captured(3).toLongLong(), true});
}

// ---- CallRecorder

util::ApiCallbacks CallRecorder::Callbacks() {
  // The callbacks hold the state by shared pointer and not the recorder, so an answer that comes
  // after the recorder is gone still has a valid place to write to.
  auto state = state_;
  return util::ApiCallbacks(
      [state](util::ApiResponse response) { state->Record(kSuccess, response.data); },
      [state](util::ApiResponse response) { state->Record(kFail, response.data); },
      [state] { state->Record(kComplete, nullptr); });
}

bool CallRecorder::Wait(int timeout_ms) const {
  // Any of the three callbacks ends the wait; which one it was is left to outcome().
  return WaitUntil([this] { return state_->calls > 0; }, timeout_ms);
}

bool WaitUntil(const std::function<bool()>& predicate, int timeout_ms) {
  return predicate() || QTest::qWaitFor(predicate, timeout_ms);
}

// ---- NetworkTestEnv

NetworkTestEnv& NetworkTestEnv::Get() {
  // The static pointer makes registration happen once, however often Get is called. GoogleTest
  // owns the registered object and deletes it, so it must not be freed here.
  static auto* const kEnv = static_cast<NetworkTestEnv*>(::testing::AddGlobalTestEnvironment(new NetworkTestEnv));
  return *kEnv;
}

void NetworkTestEnv::SetUp() {
  g_data_home = std::make_unique<QTemporaryDir>();
  // Set before the application object and the services are first used here, so that their data
  // paths lead into the temporary folder and not into the user's own.
  qputenv("XDG_DATA_HOME", g_data_home->path().toUtf8());
  // QCoreApplication keeps references to argc and argv for its whole life, so they must outlast
  // this function.
  static int argc = 1;
  static char name[] = "veltor_network_test";
  static char* argv[] = {name, nullptr};
  g_app = std::make_unique<QCoreApplication>(argc, argv);
  domain::VelTorBridgeModel::RegisterMetaType();
  // The built-in translation table, as the program installs it (the server client sends
  // its language).
  g_translator = std::make_unique<util::TranslateService>();
  if (g_translator->Load(util::TranslateService::kBuiltInLanguage, util::TranslateService::kBuiltInFolder)) {
    QCoreApplication::installTranslator(g_translator.get());
  }

  auto& context = service::VelTorService::GetInstance();
  auto& config = context.GetConfig();
  if (config.param_table_.empty()) wrapper::InitVelTorParams(config.param_table_);
  // The .invalid top-level domain is reserved and does not resolve, so nothing reaches a real
  // platform unless a suite sets another domain.
  config.domain_ = QStringLiteral("https://platform.invalid");
  config.domain_md5_ = QString::fromLatin1(QCryptographicHash::hash(config.domain_.toUtf8(), QCryptographicHash::Md5).toHex());
  config.identify_ = QStringLiteral("vtidentify1");
  config.app_id_ = QStringLiteral("vtapp1");
  context.applet_.appId = QStringLiteral("vtapp1");
  context.applet_.appstore = config.domain_md5_;
  context.applet_.groupId = QStringLiteral("vtgroup");
  context.applet_.needCrt = false;
  context.has_applet_ = true;
  SetAppJson(json::object());

  peer_ = std::make_unique<NetPeer>();
  // A failed assertion returns from SetUp at once, so neither the TLS defaults nor the page are
  // set in that case.
  ASSERT_TRUE(peer_->Start()) << peer_->Error().toStdString();
  // Trust the test CA in this process only.
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  auto authorities = tls.caCertificates();
  // Added to the existing authorities rather than replacing them. This has to happen before
  // connections are made, because they take the default configuration as it is at that time.
  authorities += QSslCertificate::fromPath(peer_->CaPath());
  tls.setCaCertificates(authorities);
  QSslConfiguration::setDefaultConfiguration(tls);

  page_ = std::make_unique<ServicePageFake>();
  // The registry is given a bare pointer while page_ keeps ownership, which is why TearDown clears
  // the entry before it resets page_.
  util::MessageTargets::Instance().Set(util::MessageTargets::kServicePage, page_.get());
}

void NetworkTestEnv::TearDown() {
  util::MessageTargets::Instance().Set(util::MessageTargets::kServicePage, nullptr);
  page_.reset();
  peer_.reset();
  // The application object goes before the exit handlers run, as in the program; the
  // services (function-local singletons) are released after it.
  g_translator.reset();
  g_app.reset();
}

QString NetworkTestEnv::UserDataDir() const { return util::PathUtil::UserDataDir(QString()); }

void NetworkTestEnv::SetAppJson(const json& app_json) {
  // A parse keeps the time-outs of an earlier app.json that had some.
  service::VelTorService::GetInstance().app_config_ = domain::AppConfig();
  service::VelTorService::GetInstance().ParseAppConfig(QString::fromStdString(app_json.dump()));
}

}  // namespace com::quandrel::veltor::test
