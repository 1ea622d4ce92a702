/*
 * Sends an interface command from the applet's script to the page that carries it out. Invoke
 * looks up the command's place in apis_, checks an index if one is given, posts the request to the
 * service page or the window, and then answers unless the outcome depends on the user. The order
 * of apis_ is part of the logic, because the place decides which command the window receives.
 */
#include "apis/ui_module.h"

#include "app/message_posting.h"

namespace com::quandrel::veltor::service {

namespace {

// Places 0 (setTabBarBadge) to 7 (hideTabBar). A new tab-bar name must go inside this block and
// raise the count, or it would reach the window under the other command.
constexpr int kTabBarNames = 8;  // the first names of the list are tab-bar commands

bool GoesToServicePage(const QString& name) {
  return name == QLatin1String("setBackgroundColor") || name == QLatin1String("setBackgroundTextStyle") ||
         name == QLatin1String("insertVideoPlayer") || name == QLatin1String("getDataByJavascript");
}

}  // namespace

UiModule::UiModule(std::shared_ptr<domain::PageModel> page)
    : ApiModule(std::move(page)),
      apis_{QStringLiteral("setTabBarBadge"),         QStringLiteral("removeTabBarBadge"),
            QStringLiteral("showTabBarRedDot"),       QStringLiteral("showTabBar"),
            QStringLiteral("setTabBarStyle"),         QStringLiteral("setTabBarItem"),
            QStringLiteral("hideTabBarRedDot"),       QStringLiteral("hideTabBar"),
            QStringLiteral("setNavigationBarTitle"),  QStringLiteral("showNavigationBarLoading"),
            QStringLiteral("hideNavigationBarLoading"), QStringLiteral("setNavigationBarColor"),
            QStringLiteral("pageScrollTo"),           QStringLiteral("setBackgroundColor"),
            QStringLiteral("setBackgroundTextStyle"), QStringLiteral("showToast"),
            QStringLiteral("hideToast"),              QStringLiteral("showLoading"),
            QStringLiteral("hideLoading"),            QStringLiteral("showActionSheet"),
            QStringLiteral("showModal"),              QStringLiteral("insertVideoPlayer"),
            QStringLiteral("getDataByJavascript"),    QStringLiteral("menuButtonList"),
            QStringLiteral("hideHomeButton"),         QStringLiteral("enableAlertBeforeUnload"),
            QStringLiteral("disableAlertBeforeUnload")} {}

QStringList UiModule::GetApis() const { return apis_; }

void UiModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  const int index = apis_.indexOf(request.C);
  if (index < 0) return;
  const nlohmann::json params = Params(request);
  if (params.is_object()) {
    const auto found = params.find("index");
    // Checked for every command, before anything is posted: an index of "2" or null is refused,
    // while 2 or no index at all passes.
    if (found != params.end() && !found->is_number()) {
      return Fail(request, QStringLiteral("index must be a validate number"));
    }
  }
  if (GoesToServicePage(request.C)) {
    util::PostToServicePage(request);
  } else {
    // Place 7, hideTabBar, takes the first command and place 8, setNavigationBarTitle, the second.
    // It is set before the post so that the request carries it.
    request.extraCommand = index < kTabBarNames ? QStringLiteral("__tarbar_message__")
                                                : QStringLiteral("__postmessage_to_appwindow__");
    util::PostToWindow(request);
  }
  if (request.C == QLatin1String("showModal") || request.C == QLatin1String("showActionSheet")) return;
  Answer(request, util::ApiResult::Success(nlohmann::json::object()));
}

}  // namespace com::quandrel::veltor::service
