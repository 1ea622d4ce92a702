#pragma once

#include "app/error_code.h"

// The failure records the server client builds itself (the others come from the error
// table or from the server's reply).
namespace com::quandrel::veltor::api::OpenApiErrors {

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
