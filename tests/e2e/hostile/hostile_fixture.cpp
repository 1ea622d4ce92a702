/*
 * Starts an applet against the fixture's platform server, then watches it through link messages
 * and the debugging port's page list and scripts. Helpers pick a page by part of its address, so
 * callers keep addresses distinct. After a navigation, Moved and Arrived come before Settle, or
 * its script could run in the document being left.
 */
#include "hostile_fixture.h"

#include <QTest>

namespace hostile_test {

using nlohmann::json;

void HostileFixture::SetUp() {
  ASSERT_TRUE(server_.Start({QStringLiteral("--publish"), QStringLiteral(VELTOR_FIXTURES_DIR "/samples.publish")}))
      << server_.Error().toStdString();
}

// A failed start and a missing dom_ready both give an empty string.
QString HostileFixture::Launch(RuntimeRun& run, const char* app_id, const json& settings, const QString& server_url) {
  if (!run.Start(server_url.isEmpty() ? server_.Url() : server_url, {{"app_id", app_id}}, settings)) return QString();
  const json init = run.link().WaitFor("init", kLaunchMs);
  if (!run.link().WaitFor("dom_ready", kLaunchMs).is_object()) return QString();
  return Q(init["data"].value("applet_file_path", ""));
}

bool HostileFixture::Moved(const RuntimeRun& run, const QString& left, const QString& part) {
  return QTest::qWaitFor(
      [&] {
        int count = 0;
        bool leaving = false;
        for (const json& page : run.dev_tools().Pages()) {
          const QString url = Q(page.value("url", ""));
          count += url.contains(part);
          leaving = leaving || url.contains(left);
        }
        // While a popup and the view both list the new address, count is 2 and the wait goes on.
        return count == 1 && !leaving;
      },
      kWaitMs);
}

bool HostileFixture::Arrived(const RuntimeRun& run, const QString& part) {
  return run.dev_tools().WaitUntil(
      part, QStringLiteral("location.href.indexOf(%1) >= 0 && document.readyState === 'complete'").arg(Literal(part)),
      kWaitMs);
}

bool HostileFixture::HasPage(const RuntimeRun& run, const QString& part) {
  for (const json& page : run.dev_tools().Pages()) {
    if (Q(page.value("url", "")).contains(part)) return true;
  }
  return false;
}

QString HostileFixture::PageEndingWith(const RuntimeRun& run, const QString& end) {
  for (const json& page : run.dev_tools().Pages()) {
    const QString url = Q(page.value("url", ""));
    // "/view.html" also fits "/sub/view.html", but not "/view.html?a=1".
    if (url.endsWith(end)) return url;
  }
  return QString();
}

std::string HostileFixture::PageList(const RuntimeRun& run) {
  std::string list;
  for (const json& page : run.dev_tools().Pages()) list += page.value("url", "") + "\n";
  return list;
}

json HostileFixture::Settle(const RuntimeRun& run, const QString& page, const QString& start) {
  // Clearing the outcome first keeps a "403" from an earlier call from passing as this answer; the
  // final true keeps a promise from being the evaluation's result.
  run.dev_tools().Evaluate(page, QStringLiteral("window.__outcome = undefined; ") + start + QStringLiteral("; true"));
  // Field turns this null into another null, so a late answer fails the comparison.
  if (!run.dev_tools().WaitUntil(page, QStringLiteral("window.__outcome !== undefined"), kWaitMs)) return nullptr;
  return run.dev_tools().Evaluate(page, QStringLiteral("window.__outcome"));
}

}  // namespace hostile_test
