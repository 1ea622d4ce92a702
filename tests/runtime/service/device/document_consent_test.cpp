// openDocument hands an applet file to the desktop's default program: only after the user
// agreed, whichever view asks (a web page shown inside a page through its module too).
#include <gtest/gtest.h>

#include "apis/file_module.h"
#include "apis/jssdk_module.h"
#include "device_test_bed.h"
#include "webview/policy_dialogs.h"

namespace device_test {
namespace {

namespace service = veltor::service;
using veltor::domain::PageType;

// Swaps the consent question and the desktop launcher for recorders, so a test sees both what the
// user was asked and which file was handed over.
class DocumentConsent : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write(root_.Local("usr/report.pdf"), "%PDF-1.4");
    // Set only now because the constructor of root_ replaces applet_ with a fresh one. This name
    // is what the question shows as the asker.
    veltor::service::VelTorService::GetInstance().applet_.name = QStringLiteral("样例应用");
    // The hook captures this fixture, so TearDown has to take it out again; otherwise a later
    // question would call into a destroyed object.
    veltor::webview::PolicyDialogs::SetConsent([this](const QUrl& asker, const QString& feature) {
      questions_.push_back(asker.toDisplayString() + " | " + feature);
      return answer_;
    });
  }
  void TearDown() override { veltor::webview::PolicyDialogs::SetConsent(nullptr); }

  // The answer of openDocument called from a view of `kind`, through the file module or the
  // web-page module.
  std::string Open(PageType kind, bool through_web_module) const {
    auto record = std::make_shared<CallRecord>();
    VelTorBridgeModel request;
    request.pageModel.kind = kind;
    request.callbacks = Recorder(record);
    Json params{{"filePath", "velfile://usr/report.pdf"}};
    if (through_web_module) {
      // The web module gets the call wrapped: C names the wrapper, and the real API name travels
      // as "name" beside that API's own parameters.
      params["name"] = "openDocument";
      request.C = QStringLiteral("invokeMiniProgramAPI");
      request.paramsString = QString::fromStdString(params.dump());
      service::JssdkModule(nullptr).Invoke(request, nullptr);
    } else {
      request.C = QStringLiteral("openDocument");
      request.paramsString = QString::fromStdString(params.dump());
      service::FileModule(nullptr).Invoke(request, nullptr);
    }
    // The wait keeps the event loop running, so an answer given during Invoke and one given later
    // both count.
    if (!WaitForAnswer(record)) return "<no answer>";
    return record->code == 0 ? "<ok>" : record->data.value("errMsg", std::string("<no text>"));
  }

  AppletRoot root_;
  Installed<service::DesktopLauncher, FakeLauncher> launcher_;
  std::vector<QString> questions_;
  // Read when the question is asked, so each row can change the user's reply without installing a
  // new hook.
  bool answer_ = true;
};

TEST_F(DocumentConsent, TheUserDecidesForEveryView) {
  // The refusal repeats the script's path and not the local one.
  const std::string refused = "permission denied, open velfile://usr/report.pdf";
  const struct {
    const char* what;
    PageType kind;
    bool web_module;
    bool user_agrees;
    std::string answer;
    bool asked;
  } rows[] = {
      {"applet page, user agrees", veltor::domain::kPageNormal, false, true, "<ok>", true},
      {"applet page, user declines", veltor::domain::kPageNormal, false, false, refused, true},
      {"tab page through the web module", veltor::domain::kPageTab, true, true, "<ok>", true},
      {"web-page applet's entry", veltor::domain::kPageWebEntry, true, true, "<ok>", true},
      {"web page inside a page, user agrees", veltor::domain::kPageWebView, true, true, "<ok>", true},
      {"web page inside a page, user declines", veltor::domain::kPageWebView, true, false, refused, true},
      {"web page inside a page, file module", veltor::domain::kPageWebView, false, true, "<ok>", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The fixture lives through all rows, so what an earlier row recorded must go first.
    questions_.clear();
    launcher_->opened.clear();
    answer_ = row.user_agrees;
    EXPECT_EQ(Open(row.kind, row.web_module), row.answer);
    // Asserted, not expected, because the next check reads questions_[0].
    ASSERT_EQ(questions_.size(), row.asked ? 1u : 0u);
    if (row.asked) {
      EXPECT_EQ(questions_[0], QStringLiteral("样例应用 | 打开文件 report.pdf"));
    }
    const bool opened = row.answer == "<ok>";
    // Consent leads to exactly one launch with the resolved local path; a refusal must leave the
    // launcher untouched.
    EXPECT_EQ(launcher_->opened, opened ? QStringList{root_.Local("usr/report.pdf")} : QStringList());
  }
}

}  // namespace
}  // namespace device_test
