#pragma once

#include "app/error_code.h"
#include "app/error_code_table.h"

// The failure records the server client builds itself (the others come from the error
// table or from the server's reply).
namespace com::quandrel::veltor::api::OpenApiErrors {

// A reply that did not come, or came without a server's error answer: what the person sees
// never holds the network layer's own text (which names the signed request).
inline util::ErrorCode ServiceUnavailable() {
  return {"VZ_SERVICE_EXCEPTION", QString::fromUtf8("服务不可用"), QString::fromUtf8("服务暂时不可用，请稍后重试"), "29999"};
}
// A server's error answer whose code names no row of the table: its own texts stay in the log.
inline util::ErrorCode UnknownServerError() {
  return {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"), QString::fromUtf8("服务暂时不可用，请稍后重试"),
          "9000"};
}
// A package that brought, or announced, more than a package may hold.
inline util::ErrorCode PackageTooLarge() {
  return *util::ErrorCodeTable::Find(QLatin1String(util::ErrorName::kVtDownloadAppletFail));
}
inline util::ErrorCode ServerDataError() {
  return {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"), QString::fromUtf8("服务器返回数据异常"), "12002"};
}
inline util::ErrorCode PackageDataLoss() {
  return {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"), QString::fromUtf8("分包数据不存在"), "9000"};
}
inline util::ErrorCode MainPackageMissing() {
  return {"DESKTOP_SDK_EXCEPTION", QString::fromUtf8("加载小程序失败"), QString::fromUtf8("主包数据不存在"), "9000"};
}
inline util::ErrorCode OfflineFileError() {
  return {"VT_OFFLINE_FILE_ERROR", QString::fromUtf8("离线包处理出错"), QString::fromUtf8("离线包内容错误"), "20054"};
}
inline util::ErrorCode BaseLibraryDigestError() {
  return {"BASELIBRARY_MD5_FAIL", QString::fromUtf8("基础库MD5校验失败"), QString::fromUtf8("基础库MD5校验失败"), "12020"};
}
inline util::ErrorCode BaseLibraryOpenError() {
  return {"BASELIBRARY_MD5_FAIL", QString::fromUtf8("基础库打开失败"), QString::fromUtf8("基础库打开失败"), "12020"};
}
inline util::ErrorCode AppletDigestError() {
  return {"APPLET_MD5_FAIL", QString::fromUtf8("小程序包MD5校验失败"), QString::fromUtf8("小程序包MD5校验失败"), "12020"};
}
// A package that cannot be written to disk (the texts follow the base library's).
inline util::ErrorCode AppletOpenError() {
  return {"APPLET_MD5_FAIL", QString::fromUtf8("小程序包打开失败"), QString::fromUtf8("小程序包打开失败"), "12020"};
}

}  // namespace com::quandrel::veltor::api::OpenApiErrors
