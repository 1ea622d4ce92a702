#pragma once

#include <QLatin1String>
#include <QString>

#include "api/open_api_errors.h"
#include "app/error_code.h"

// The failure records of a launch that ends on the applet's own side: its files, its
// configuration, or a step that never comes. The failure page shows their titles and
// messages (or the translation rows of their names).
namespace com::quandrel::veltor::manager::LaunchFailures {

// How long a launch may take from the service page's load to its first page when the start
// settings name no bound ("launch_timeout", milliseconds).
inline constexpr int kDefaultLaunchTimeoutMs = 60000;

// A file the launch starts from (the entry script, the service page) is not in the package.
inline util::ErrorCode PageNotFound() {
  return util::ErrorCode{QLatin1String(util::ErrorName::kVtAppPageNotFound), QStringLiteral("加载小程序失败"),
                         QStringLiteral("启动路径不存在"), QStringLiteral("9000")};
}
// It is there but cannot be read: a damaged package, or one sealed for another applet.
inline util::ErrorCode PackageUnreadable() { return api::OpenApiErrors::AppletOpenError(); }
// The applet's app.json, which its service hands over at its start, is no JSON object.
inline util::ErrorCode ConfigNotValid() {
  return util::ErrorCode{QStringLiteral("DESKTOP_SDK_EXCEPTION"), QStringLiteral("加载小程序失败"),
                         QStringLiteral("小程序配置文件无效"), QStringLiteral("9000")};
}
// The launch did not reach its first page within its bound.
inline util::ErrorCode LaunchTimedOut() {
  return util::ErrorCode{QStringLiteral("DESKTOP_SDK_EXCEPTION"), QStringLiteral("加载小程序失败"),
                         QStringLiteral("小程序启动超时，请重试"), QStringLiteral("9000")};
}

}  // namespace com::quandrel::veltor::manager::LaunchFailures
