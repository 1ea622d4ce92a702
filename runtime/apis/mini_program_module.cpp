/*
 * Answers the applet navigation calls with the text "{}", after posting two of them to the service
 * page.
 */
#include "apis/mini_program_module.h"

#include "app/message_posting.h"
#include "domain/json_util.h"

namespace com::quandrel::veltor::service {

// One list serves both GetApis and the guard in Invoke, so a new name is added only here.
MiniProgramModule::MiniProgramModule(std::shared_ptr<domain::PageModel> page)
    : ApiModule(std::move(page)),
      apis_{QStringLiteral("navigateToMiniProgram"), QStringLiteral("navigateBackMiniProgram"),
            QStringLiteral("exitMiniProgram"), QStringLiteral("stopPullDownRefresh")} {}

QStringList MiniProgramModule::GetApis() const { return apis_; }

void MiniProgramModule::Invoke(domain::VelTorBridgeModel& request, nlohmann::json* /*sync_result*/) {
  if (!apis_.contains(request.C)) return;
  if (request.C == QLatin1String("navigateToMiniProgram") || request.C == QLatin1String("exitMiniProgram")) {
    request.extraCommand = QStringLiteral("__postmessage_to_appwindow__");
    util::PostToServicePage(request);
  }
  // Reached by all four names; the two that are not posted get nothing but this answer.
  Answer(request, util::JsonUtil::MakeData(QStringLiteral("{}"), QStringLiteral("String")));
}

}  // namespace com::quandrel::veltor::service
