/*
 * Turns an error name into the title, message and code text that belong to it. The texts stand in
 * a compile-time table of plain C strings; the first lookup converts them into one vector of
 * QString records, and later lookups scan that vector in table order. Callers get a const
 * reference to the shared vector or their own copy of one row, so the table stays as it was built.
 */
#include "app/error_code_table.h"

namespace com::quandrel::veltor::util {
namespace {

// Plain pointers to literals let the whole table be constexpr. All four members have the same
// type, so the compiler does not notice two swapped columns: a new row must keep the order name,
// title, message, code.
struct Row {
  const char* name;
  const char* title;
  const char* message;
  const char* code;
};

// A failure known under two names has a row for each, so a change of wording must be made in both:
// kVzDbErr and kVtServiceDberr, for example, both carry 20012. A code does not identify a row
// either, since the two domain rows share 13003 but differ in their message.
constexpr Row kRows[] = {
    {ErrorName::kVzDomainNotInWhitelist, "无法打开该页面", "当前域名未登记，无法打开当前页面，请联系开发者反馈问题。", "13003"},
    {ErrorName::kVzDomainInBlacklist, "无法打开该页面", "当前域名已被运营端放入黑名单，无法打开当前页面，请联系开发者反馈问题。", "13003"},
    {ErrorName::kVzServiceUnavailable, "小程序不可用", "小程序已下架，相关服务暂不可用", "20001"},
    {ErrorName::kVtMaRemoved, "小程序不可用", "小程序已下架，相关服务暂不可用", "20001"},
    {ErrorName::kVzAppIdNotFound, "小程序打开失败", "小程序不存在，请检查 AppID", "20000"},
    {ErrorName::kVtMaNonexist, "小程序打开失败", "小程序不存在，请检查 AppID", ""},
    {ErrorName::kVzAppPayExpire, "小程序不可用", "小程序已过有效期，相关服务暂不可用", "20002"},
    {ErrorName::kVtMaExpired, "小程序不可用", "小程序已过有效期，相关服务暂不可用", "20002"},
    {ErrorName::kVzAppIsForbidden, "小程序不可用", "小程序被禁用，相关服务暂不可用", "20003"},
    {ErrorName::kVtMaDisabled, "小程序不可用", "小程序被禁用，相关服务暂不可用", "20003"},
    {ErrorName::kVzBindNotFound, "服务不可用", "当前应用未在平台备案，请检查 SDK 初始化配置信息", "20004"},
    {ErrorName::kVtAgentNotregistered, "服务不可用", "当前应用未在平台备案，请检查 SDK 初始化配置信息", "20004"},
    {ErrorName::kVzCooperationTerminated, "小程序不可用", "当前应用已经停止合作", "20005"},
    {ErrorName::kVtAgentDisassociated, "小程序不可用", "当前应用已经停止合作", "20005"},
    {ErrorName::kVzAppNotAssBind, "小程序不可用", "小程序与本应用的关联关系没有生效，请检查关联关系", "20006"},
    {ErrorName::kVtAgentUnbounded, "小程序不可用", "小程序与本应用的关联关系没有生效，请检查关联关系", "20006"},
    {ErrorName::kVzBindIsForbidden, "小程序不可用", "BundleID 被禁用，相关服务暂不可用", "20007"},
    {ErrorName::kVtAgentInvalidbundleid, "小程序不可用", "BundleID 被禁用，相关服务暂不可用", "20007"},
    {ErrorName::kVzBindPayExpire, "小程序不可用", "当前应用已过期", "20008"},
    {ErrorName::kVtAgentExpired, "小程序不可用", "当前应用已过期", "20008"},
    {ErrorName::kVzOrganStatusInvalid, "小程序不可用", "小程序所属企业账号状态异常，请登录平台处理", "20009"},
    {ErrorName::kVtAdminOrgaccountInvalid, "小程序不可用", "小程序所属企业账号状态异常，请登录平台处理", "20009"},
    {ErrorName::kVzAppSequenceNotFound, "小程序打开失败", "小程序版本错误", "20011"},
    {ErrorName::kVtAppPageNotFound, "小程序不可用", "页面不存在", "13001"},
    {ErrorName::kVtMaVersionerr, "小程序打开失败", "小程序版本错误", "20011"},
    {ErrorName::kVzDbErr, "服务不可用", "数据库内部错误", "20012"},
    {ErrorName::kVtServiceDberr, "服务不可用", "数据库内部错误", "20012"},
    {ErrorName::kVzGetGroupFailed, "服务不可用", "企业状态校验异常", "20013"},
    {ErrorName::kVtAdminOrg, "服务不可用", "企业状态校验异常", "20013"},
    {ErrorName::kVzSignatureSdkkeyInvaild, "小程序不可用", "SDK Key 出错，请联系管理员处理", "20034"},
    {ErrorName::kVtAgentSdkkeyInvalid, "小程序不可用", "SDK Key 出错，请联系管理员处理", "20034"},
    {ErrorName::kVzSystemCall, "服务不可用", "系统内部错误", "20035"},
    {ErrorName::kVzGetDomainInfoError, "服务不可用", "获取域名失败，相关服务不可用", "20036"},
    {ErrorName::kVtServiceDnserr, "服务不可用", "获取域名失败，相关服务不可用", "20036"},
    {ErrorName::kOverFrqLimit, "服务不可用", "抱歉，由于资源不足，相关服务暂不可用", "20015"},
    {ErrorName::kVtAdminCapacitylimit, "服务不可用", "抱歉，由于资源不足，相关服务暂不可用", "20015"},
    {ErrorName::kVtDownloadAppletFail, "小程序打开失败", "下载小程序包出现异常，请重试", "10000"},
    {ErrorName::kVtQrCodeError, "二维码异常", "二维码异常", "20050"},
    {ErrorName::kVtTrailUserEmptyError, "体验用户为空", "体验用户为空", "20051"},
    {ErrorName::kVtQrCodeSameAppidError, "二维码异常", "Appid正在使用中", "20052"},
    {ErrorName::kVtOfflineCallbackTimeoutError, "离线包处理出错", "注册的离线包代理方法回调超时", "20053"},
    {ErrorName::kVtOfflineFileError, "离线包处理出错", "离线包内容错误", "20054"},
    {ErrorName::kVzQrCodeExpired, "二维码异常", "二维码已失效", "20055"},
    {ErrorName::kVzServerErr, "服务错误", "服务错误，请刷新重试", "20056"},
};

std::vector<ErrorCode> BuildRows() {
  std::vector<ErrorCode> rows;
  rows.reserve(std::size(kRows));
  for (const Row& row : kRows) {
    // The literals hold Chinese text, so they are decoded as UTF-8; a Latin-1 conversion would
    // turn each byte into a character of its own.
    rows.push_back(ErrorCode{QString::fromUtf8(row.name), QString::fromUtf8(row.title),
                             QString::fromUtf8(row.message), QString::fromUtf8(row.code)});
  }
  return rows;
}

}  // namespace

const std::vector<ErrorCode>& ErrorCodeTable::Rows() {
  // Built by the first caller, once even if several threads arrive together, and kept until the
  // process exits, so the returned reference stays valid.
  static const std::vector<ErrorCode> rows = BuildRows();
  return rows;
}

std::optional<ErrorCode> ErrorCodeTable::Find(const QString& name) {
  for (const ErrorCode& row : Rows()) {
    // Copies the row into the optional, so the caller may keep or change the result without
    // touching the table.
    if (row.name == name) return row;
  }
  return std::nullopt;
}

// Goes through Find, so both answer by the same exact match.
bool ErrorCodeTable::Contains(const QString& name) { return Find(name).has_value(); }

}  // namespace com::quandrel::veltor::util
