#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

namespace com::quandrel::veltor::util {

// Where a server or launch failure arose; travels with an ErrorCode in the server client's
// fatal-error signal.
enum ExtraErrorType : int32_t {
  kExtraErrorLaunch = 0,    // on the road of the launch
  kExtraErrorReLaunch = 1,  // the package download of a "reLaunch" route
  kExtraErrorSide = 2,      // a request the launch does not wait for
};

// A failure as the user sees it: error name, title, message and the code as decimal text.
// A default record ("SUCCESS") stands for no failure.
struct ErrorCode {
  QString name = QStringLiteral("SUCCESS");
  QString title;
  QString message;
  QString code;

  bool operator==(const ErrorCode& other) const {
    return name == other.name && title == other.title && message == other.message && code == other.code;
  }
  bool operator!=(const ErrorCode& other) const { return !(*this == other); }
};

// The error names the program shares: "SUCCESS" and every name of the error table.
namespace ErrorName {
inline constexpr char kSuccess[] = "SUCCESS";
inline constexpr char kVzDomainNotInWhitelist[] = "VZ_DOMAIN_NOT_IN_WHITELIST";
inline constexpr char kVzDomainInBlacklist[] = "VZ_DOMAIN_IN_BLACKLIST";
inline constexpr char kVzServiceUnavailable[] = "VZ_SERVICE_UNAVAILABLE";
inline constexpr char kVtMaRemoved[] = "VT_MA_REMOVED";
inline constexpr char kVzAppIdNotFound[] = "VZ_APP_ID_NOT_FOUND";
inline constexpr char kVtMaNonexist[] = "VT_MA_NONEXIST";
inline constexpr char kVzAppPayExpire[] = "VZ_APP_PAY_EXPIRE";
inline constexpr char kVtMaExpired[] = "VT_MA_EXPIRED";
inline constexpr char kVzAppIsForbidden[] = "VZ_APP_IS_FORBIDDEN";
inline constexpr char kVtMaDisabled[] = "VT_MA_DISABLED";
inline constexpr char kVzBindNotFound[] = "VZ_BIND_NOT_FOUND";
inline constexpr char kVtAgentNotregistered[] = "VT_AGENT_NOTREGISTERED";
inline constexpr char kVzCooperationTerminated[] = "VZ_COOPERATION_TERMINATED";
inline constexpr char kVtAgentDisassociated[] = "VT_AGENT_DISASSOCIATED";
inline constexpr char kVzAppNotAssBind[] = "VZ_APP_NOT_ASS_BIND";
inline constexpr char kVtAgentUnbounded[] = "VT_AGENT_UNBOUNDED";
inline constexpr char kVzBindIsForbidden[] = "VZ_BIND_IS_FORBIDDEN";
inline constexpr char kVtAgentInvalidbundleid[] = "VT_AGENT_INVALIDBUNDLEID";
inline constexpr char kVzBindPayExpire[] = "VZ_BIND_PAY_EXPIRE";
inline constexpr char kVtAgentExpired[] = "VT_AGENT_EXPIRED";
inline constexpr char kVzOrganStatusInvalid[] = "VZ_ORGAN_STATUS_INVALID";
inline constexpr char kVtAdminOrgaccountInvalid[] = "VT_ADMIN_ORGACCOUNT_INVALID";
inline constexpr char kVzAppSequenceNotFound[] = "VZ_APP_SEQUENCE_NOT_FOUND";
inline constexpr char kVtAppPageNotFound[] = "VT_APP_PAGE_NOT_FOUND";
inline constexpr char kVtMaVersionerr[] = "VT_MA_VERSIONERR";
inline constexpr char kVzDbErr[] = "VZ_DB_ERR";
inline constexpr char kVtServiceDberr[] = "VT_SERVICE_DBERR";
inline constexpr char kVzGetGroupFailed[] = "VZ_GET_GROUP_FAILED";
inline constexpr char kVtAdminOrg[] = "VT_ADMIN_ORG";
inline constexpr char kVzSignatureSdkkeyInvaild[] = "VZ_SIGNATURE_SDKKEY_INVAILD";
inline constexpr char kVtAgentSdkkeyInvalid[] = "VT_AGENT_SDKKEY_INVALID";
inline constexpr char kVzSystemCall[] = "VZ_SYSTEM_CALL";
inline constexpr char kVzGetDomainInfoError[] = "VZ_GET_DOMAIN_INFO_ERROR";
inline constexpr char kVtServiceDnserr[] = "VT_SERVICE_DNSERR";
inline constexpr char kOverFrqLimit[] = "OVER_FRQ_LIMIT";
inline constexpr char kVtAdminCapacitylimit[] = "VT_ADMIN_CAPACITYLIMIT";
inline constexpr char kVtDownloadAppletFail[] = "VT_DOWNLOAD_APPLET_FAIL";
inline constexpr char kVtQrCodeError[] = "VT_QR_CODE_ERROR";
inline constexpr char kVtTrailUserEmptyError[] = "VT_TRAIL_USER_EMPTY_ERROR";
inline constexpr char kVtQrCodeSameAppidError[] = "VT_QR_CODE_SAME_APPID_ERROR";
inline constexpr char kVtOfflineCallbackTimeoutError[] = "VT_OFFLINE_CALLBACK_TIMEOUT_ERROR";
inline constexpr char kVtOfflineFileError[] = "VT_OFFLINE_FILE_ERROR";
inline constexpr char kVzQrCodeExpired[] = "VZ_QR_CODE_EXPIRED";
inline constexpr char kVzServerErr[] = "VZ_SERVER_ERR";
}  // namespace ErrorName

}  // namespace com::quandrel::veltor::util

Q_DECLARE_METATYPE(com::quandrel::veltor::util::ErrorCode)
Q_DECLARE_METATYPE(com::quandrel::veltor::util::ExtraErrorType)
