// The spare view taken by the service view: the new page's load is the one the view reports,
// never the end of the spare's own blank page that the engine reports late.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <memory>

#include "app/path_util.h"
#include "manager/spare_view.h"
#include "webview/veltor_web_client.h"
#include "window_test_env.h"

namespace window_test {
namespace {

TEST(SpareView, ALateEndOfTheBlankPageIsNotTakenForTheNewPage) {
  ChromeScope scope;
  const QString code = com::quandrel::veltor::util::PathUtil::CurrentAppletCodeDir();
  ASSERT_TRUE(QDir().mkpath(code));
  QFile service_page(code + QStringLiteral("/service.html"));
  ASSERT_TRUE(service_page.open(QIODevice::WriteOnly));
  service_page.write("<script>window.servicePage = true;</script>");
  service_page.close();

  manager::SpareView spare;
  spare.Prepare();
  ASSERT_TRUE(spare.Ready());
  // Taken at once: its blank page has not loaded yet.
  const domain::PageModel model(domain::NextViewId(), QString(), QString(), QStringLiteral("old"), QString(),
                                domain::kPageService);
  std::unique_ptr<webview::VelTorWebView> view(spare.Take(model, 300, 200));
  ASSERT_NE(view, nullptr);
  QSignalSpy loaded(view.get(), &webview::VelTorWebView::DOMContentLoaded);
  // The engine reports the end of the blank page after the view was taken.
  emit view->client()->loadFinished(true);
  EXPECT_TRUE(loaded.isEmpty()) << "the blank page's end was taken for the new page's";

  ASSERT_TRUE(WaitFor([&] { return !loaded.isEmpty(); }, 20000));
  QVariant shown;
  view->client()->ExecuteJS(QStringLiteral("window.servicePage === true"), [&](const QVariant& v) { shown = v; });
  ASSERT_TRUE(WaitFor([&] { return shown.isValid(); }, 10000));
  EXPECT_TRUE(shown.toBool()) << "the view reported a load before its page was there";
  EXPECT_EQ(loaded.size(), 1);
}

}  // namespace
}  // namespace window_test
