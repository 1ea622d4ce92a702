// The stand-in platform server as a client sees it: for every endpoint, a correct request
// is accepted and a request that breaks one rule is refused with 401 and that rule's reason;
// the scripted transfer faults; publishing a manifest and serving without standard input.
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "fake_platform_server.h"
#include "fake_platform_server_wire.h"

namespace com::quandrel::veltor::test {
namespace {

using nlohmann::json;
using wire::Form;
using wire::Pairs;
using wire::Part;
using wire::Request;

// Upper limit of a wait, in milliseconds. The waits end as soon as their event arrives, so a
// passing test does not take this long.
constexpr int kWaitMs = 20000;
// Feedback, the device report, the old upload, the QR code and the published file have paths
// outside this prefix.
constexpr char kApi[] = "/api/v1/zeb/runtime";

// The order counts: the server refuses common headers in another order, and SwapHeaders(2, 3)
// relies on zeb-sdk-key and lang standing at these positions. The empty fingerprint is a value the
// server checks for, so the header has to stay in the list.
Pairs CommonHeaders() {
  return {{"Accept", "application/json"},        {"Content-Type", "application/json"},
          {"zeb-sdk-key", "test-sdk-key"},       {"lang", "zh"},
          {"zeb-encryption-type", "SM"},         {"zeb-sdk-fingerprint", ""},
          {"zeb-sdk-version", "win_1.7.3"}};
}

// Appends timestamp and uuid behind params. The server wants the items in ascending key order, so
// callers pass params already sorted and with names that come before "timestamp", as in sdkPlat,
// sdkVer, timestamp, uuid. The sign is added later by wire::Sign and has to be the last item.
Request Get(const QByteArray& path, Pairs params) {
  Request r;
  r.path = path;
  r.query = std::move(params);
  r.query.emplace_back("timestamp", wire::Seconds());
  r.query.emplace_back("uuid", wire::NewUuid());
  r.headers = CommonHeaders();
  return r;
}

// Puts timestamp and uuid into the body instead of the query, which has to stay empty for such a
// request. signed_members is a list of its own because the body may hold members outside it, such
// as confList in the gray-release request.
Request BodyPost(const QByteArray& path, json members, std::vector<std::string> signed_members) {
  Request r;
  r.method = "POST";
  r.path = path;
  r.form = Form::kBody;
  r.body = std::move(members);
  // A JSON integer in seconds; the row BodyTimestampAsText shows that the same number as text is
  // refused.
  r.body["timestamp"] = QDateTime::currentSecsSinceEpoch();
  r.body["uuid"] = wire::NewUuid().toStdString();
  r.signed_members = std::move(signed_members);
  r.headers = CommonHeaders();
  return r;
}

// Starts a POST whose query holds nonce and timestamp, in that ascending order; the caller adds
// the body or the parts. Unlike the timestamp of Get, this one is in milliseconds: 13 digits, of
// which the last three are 000.
Request NoncePost(const QByteArray& path, Form form) {
  Request r;
  r.method = "POST";
  r.path = path;
  r.form = form;
  r.query = {{"nonce", wire::NewUuid()}, {"timestamp", wire::Millis()}};
  r.headers = CommonHeaders();
  return r;
}

// Creates all members as strings, empty ones included, because the server refuses a body that
// lacks one (see FeedbackWithoutXLog) or that holds another type (see FeedbackDescNumber).
json FeedbackBody() {
  json body = json::object();
  for (const char* name : {"appId", "appName", "appVersion", "bindName", "contactWay", "desc", "deviceBrand",
                           "deviceModel", "screenShot", "sdkVersion", "subType", "sysType", "type", "xLog"}) {
    body[name] = "";
  }
  // Text outside ASCII, so that the accepted feedback request also covers a UTF-8 body.
  body["desc"] = "描述";
  return body;
}

// The data member of the apm request. The server checks several values here: app_id must be
// "desktop", sdk_key the store's own key, screen_size two numbers joined by "*", and report_time
// an integer. The braces of events build an array with one object, {"event_type": "applet_show"}.
json ApmEnvelope() {
  return {{"app_info", {{"app_id", "desktop"}, {"app_version", "0"}, {"finger", ""}, {"name", "macos"},
                        {"sdk_key", "test-sdk-key"}, {"sdk_version", "1.7.3"}}},
          {"device_info", {{"brand", ""}, {"device_id", "d1"}, {"model", "x86_64"}, {"os", "debian"},
                           {"os_version", "12"}, {"screen_size", "1080*1920"}}},
          {"events", json::array({{{"event_type", "applet_show"}}})},
          {"extend_info", json::object()},
          {"report_time", QDateTime::currentMSecsSinceEpoch()}};
}

// Resembles ApmEnvelope but follows other rules: app_id, imei and mac are empty here. Filling
// app_id or imei gets the request refused, and so does leaving out mac, so the empty members must
// stay.
json DeviceReportBody() {
  return {{"app_info", {{"app_id", ""}, {"app_version", "2.0"}, {"name", "Host"}, {"sdk_key", "test-sdk-key"},
                        {"sdk_version", "1.7.3"}}},
          {"device_info", {{"brand", "debian"}, {"device_id", "d1"}, {"imei", ""}, {"mac", ""},
                           {"model", "debian x86_64"}, {"os", "Debian"}, {"os_version", "12"},
                           {"screen_size", "1920*1080"}}},
          {"report_time", QDateTime::currentMSecsSinceEpoch()}};
}

// Builds the one file part of an upload. The new upload refuses a Content-Type in the part and the
// old one requires it, hence with_type. Rows reach into the header list by position: the
// disposition is first, the type, if present, second, and the length last.
Part FilePart(bool with_type) {
  Part part;
  part.headers.emplace_back("Content-Disposition", R"(form-data; name="file"; filename="shot.png")");
  if (with_type) part.headers.emplace_back("Content-Type", "image/png");
  // Four bytes, 0x89 and "PNG", so Content-Length becomes 4. UploadPartWithWrongLength sets 5 and
  // expects "part content-length 5 but 4 bytes".
  part.content = "\x89PNG";
  part.headers.emplace_back("Content-Length", QByteArray::number(part.content.size()));
  return part;
}

// Takes the boundary from the request itself, so that the header and the form agree. The RawBody
// rows in FormCases write the boundary out and have to be changed along with it.
QByteArray MultipartType(const Request& r) { return "multipart/form-data; boundary=\"" + r.boundary + "\""; }

// The sealed info of the QR code the rule table publishes.
std::string& SealedInfo() {
  // Filled by RuleTable::SetUpTestSuite, which runs after the table's rows have been built. A row
  // must therefore not copy the value; Base reads it when the test runs.
  static std::string value;
  return value;
}

// A correct request of each endpoint, as the runtime's client writes it.
Request Base(const std::string& endpoint) {
  // A QByteArray, because two plain character arrays cannot be joined with +.
  const QByteArray api = kApi;
  if (endpoint == "latest-basic-pack") return Get(api + "/latest-basic-pack", {{"sdkPlat", "win"}, {"sdkVer", "1.7.3"}});
  // The 3 is the version in the path; VersionNotDecimal turns "/3" into "/v3", which works because
  // "/3" occurs once in this path.
  if (endpoint == "app-version") return Get(api + "/app/vtapp1/3", {});
  if (endpoint == "privacy-setting") return Get(api + "/privacy/setting/get/vtapp1", {});
  if (endpoint == "privacy-doc") return Get(api + "/privacy/doc/get/vtapp1", {});
  if (endpoint == "search") return Get(api + "/search/app", {{"searchText", "x"}});
  if (endpoint == "report-config") return Get(api + "/data-report/config", {{"deviceUuid", "d1"}});
  if (endpoint == "applet-list") {
    // The server expects isForbiddden with three d's. The spelling with two is refused, as
    // ListForbiddenWithTwoDs shows, and that row also relies on the item standing at index 2.
    return Get(api + "/sdk/mini-apps/list", {{"appClass", ""}, {"appStatus", "1"}, {"isForbiddden", "false"},
                                             {"pageNo", "1"}, {"pageSize", "10"}});
  }
  if (endpoint == "gray-release") {
    // The server requires confList to start with netType and then dRunTimeVer; further entries may
    // follow. confList is not among the signed members named at the end of the call.
    auto r = BodyPost(api + "/gray-release/app",
                      {{"appId", "vtapp1"},
                       {"confList", {{{"key", "netType"}, {"value", "wifi"}}, {{"key", "dRunTimeVer"}, {"value", "1.7.3"}}}}},
                      {"appId", "timestamp", "uuid"});
    // Comes after the common headers and must be present, though it may be empty. Rows that work
    // on the end of the header list rely on it being the last one.
    r.headers.emplace_back("zeb-device-id", "");
    return r;
  }
  if (endpoint == "domain-crt") {
    // confList, exp and validateDomainCrt must be there and are sent empty; a confList of [1] or
    // an exp of [] is refused.
    return BodyPost(api + "/domain/crt",
                    {{"confList", json::array()}, {"exp", json::object()}, {"organId", "org1"},
                     {"validateDomainCrt", json::object()}},
                    {"organId", "timestamp", "uuid"});
  }
  if (endpoint == "build-info") {
    // A temporary build must have an empty extList, while a trial build needs one user entry in
    // it. Here confList and extList belong to the signed members, unlike confList in the
    // gray-release request.
    auto r = BodyPost(api + "/build/app-info",
                      {{"apiServer", "http://127.0.0.1"}, {"codeId", "c1"}, {"confList", json::array()},
                       {"extList", json::array()}, {"type", "temporary"}},
                      {"apiServer", "codeId", "confList", "extList", "timestamp", "type", "uuid"});
    // Has to be the sealed text the server returned for its QR code; another value is refused as
    // belonging to no published code.
    r.headers.emplace_back("zeb-qrcode-sign", QByteArray::fromStdString(SealedInfo()));
    return r;
  }
  if (endpoint == "apm") {
    // Just timestamp and uuid are listed as signed. The server still checks data and exp, member
    // by member, as the Apm rows in BodyCases show.
    return BodyPost(api + "/data-report/apm/private", {{"data", ApmEnvelope()}, {"exp", {{"deviceUuid", "d1"}}}},
                    {"timestamp", "uuid"});
  }
  if (endpoint == "feedback") {
    // The form decides how the request is signed: FeedbackSignedWithTheSecret switches it to
    // kQuery and expects "bad sign".
    auto r = NoncePost("/api/v1/zeb/zeb-feedback-svr/data", Form::kApiKey);
    r.body = FeedbackBody();
    return r;
  }
  if (endpoint == "device-report") {
    // The signature in this form depends on the body as well, since changing app_info.name after
    // signing gives "bad sign".
    auto r = NoncePost("/api/v1/teamwork/data/common/collect", Form::kDevice);
    r.body = DeviceReportBody();
    return r;
  }
  if (endpoint == "upload") {
    // Borrows the query with timestamp and uuid from Get and then becomes a POST. fileCount and
    // index must be 1 and originId empty.
    auto r = Get(api + "/app/file/upload", {{"fileCount", "1"}, {"index", "1"}, {"originId", ""}});
    r.method = "POST";
    // Replaces the common headers that Get has set, because the upload refuses those outside its
    // own set, such as lang. The Content-Type has to be appended after this assignment or it would
    // be lost.
    r.headers = {{"zeb-sdk-key", "test-sdk-key"}, {"zeb-encryption-type", "SM"}};
    r.headers.emplace_back("Content-Type", MultipartType(r));
    r.parts = {FilePart(false)};
    return r;
  }
  if (endpoint == "upload-old") {
    auto r = NoncePost("/api/v1/zeb/netDiskProxy/needCheckAuth/self", Form::kApiKey);
    // The old upload takes no zeb-sdk-key. file-name may be missing, but when it is sent it must
    // not be empty.
    r.headers = {{"file-name", "shot.png"}};
    r.headers.emplace_back("Content-Type", MultipartType(r));
    r.parts = {FilePart(true)};
    return r;
  }
  if (endpoint == "qr") {
    auto r = Get("/qr/code1", {});
    // The code's id already stands in the path, so it is kept apart in unsent and is not a query
    // item.
    r.unsent = {{"infoid", "code1"}};
    return r;
  }
  // A published file, downloaded with the common headers.
  Request r;
  // Names that match none of the branches above end here too, so a misspelt endpoint in a row
  // gives this download request.
  r.path = "/files/fixture.bin";
  // A download is not signed, which is why OtherStoreKeyOnDownload changes just the key header and
  // no secret.
  r.form = Form::kNone;
  r.headers = CommonHeaders();
  r.headers.emplace_back("organid", "org1");
  return r;
}

// ---- changes that break one rule

using Change = std::function<void(Request&)>;

// This and the following helpers capture by value, because the returned change is stored in the
// table and runs long after the helper's arguments are gone.
Change SetHeader(QByteArray name, QByteArray value) {
  return [=](Request& r) { r.SetHeader(name, value); };
}
Change RemoveHeader(QByteArray name) {
  return [=](Request& r) { r.RemoveHeader(name); };
}
// Swaps by position in the header list, so a row that uses it depends on the order in
// CommonHeaders or Base.
Change SwapHeaders(int a, int b) {
  return [=](Request& r) { std::swap(r.headers[a], r.headers[b]); };
}
Change SetQuery(QByteArray name, QByteArray value) {
  return [=](Request& r) { r.SetQuery(name, value); };
}
Change RemoveQuery(QByteArray name) {
  return [=](Request& r) { r.RemoveQuery(name); };
}
// Takes a JSON pointer such as "/data/events/0". A member that does not exist yet is created,
// which rows like CrtMemberOfNoEndpoint use to add a foreign one.
Change SetMember(std::string pointer, json value) {
  return [=](Request& r) { r.body[json::json_pointer(pointer)] = value; };
}
// Splits the pointer into parent and last name: "/exp/deviceUuid" erases deviceUuid from exp. For
// a top-level name such as "/appId" the parent is the empty pointer, that is the whole body.
Change RemoveMember(std::string pointer) {
  return [=](Request& r) {
    const json::json_pointer p(pointer);
    r.body[p.parent_pointer()].erase(p.back());
  };
}
// Sets key and secret together, so that the signature fits the key.
// OtherStoreKeyWithThisStoreSecret pairs them wrongly on purpose and expects "bad sign".
Change Store(QByteArray key, QString secret) {
  return [=](Request& r) {
    r.SetHeader("zeb-sdk-key", key);
    r.secret = secret;
  };
}
// Switches the digest and leaves the zeb-encryption-type header alone. A consistent MD5 request
// therefore needs the header change as well.
Change Md5() {
  return [](Request& r) { r.sm3 = false; };
}
// Applies a first and then b, so b sees what a has done.
Change Both(Change a, Change b) {
  return [=](Request& r) {
    a(r);
    b(r);
  };
}
// For requests that have a part, which are the two uploads; the others leave parts empty.
Change Part0(std::function<void(Part&)> change) {
  return [=](Request& r) { change(r.parts[0]); };
}
// The given bytes go out in place of the built body or form. An empty text counts too:
// UploadWithoutParts passes "" and expects the server to miss the boundary.
Change RawBody(QByteArray body) {
  return [=](Request& r) { r.raw_body = body; };
}

// One row of the table. A null change or tamper means that the step is skipped, so a row with both
// null sends the correct request as it is.
struct RuleCase {
  // Becomes the test's name, so it must be unique over all groups and consist of letters, digits
  // and underscores.
  std::string name;
  const char* endpoint;
  // The signature is made over the changed request, so the refusal comes from the rule the row is
  // about and not from a sign that no longer fits.
  Change change;      // before signing
  // For rows about the sign itself or about differences between what was signed and what is sent.
  // The sign does not exist any earlier.
  Change tamper;      // after signing
  const char* verdict;  // "ok", or the text the reason holds
  // The digest the server is set to before the row runs. It stands last and has a default, so just
  // the rows about an MD5 server name it.
  const char* server_encryption = "SM";
};

const char kOk[] = "ok";

// Sends the untouched request of each endpoint. These rows give the refusals their meaning: they
// show that Base is correct before a single rule is broken.
std::vector<RuleCase> AcceptedCases() {
  std::vector<RuleCase> cases;
  static const char* const kEndpoints[] = {
      "latest-basic-pack", "gray-release", "domain-crt", "build-info", "app-version", "privacy-setting",
      "privacy-doc", "search", "applet-list", "feedback", "upload", "upload-old", "apm", "report-config",
      "device-report", "qr", "file"};
  for (const char* endpoint : kEndpoints) {
    std::string name = std::string("Accepts_") + endpoint;
    // GoogleTest does not take dashes in test names: "latest-basic-pack" becomes
    // "Accepts_latest_basic_pack". The endpoint itself keeps its dashes, since Base compares
    // against them.
    std::replace(name.begin(), name.end(), '-', '_');
    cases.push_back({name, endpoint, nullptr, nullptr, kOk});
  }
  return cases;
}

// Rows about which headers a request carries, their values and their order. Three rows expect
// acceptance or depend on a fine distinction: hashcode may stand before zeb-device-id, and
// file-name may be missing but not empty.
std::vector<RuleCase> HeaderCases() {
  // Positions matter in several rows. SwapHeaders(2, 3) puts lang before zeb-sdk-key, and the
  // rotate in EndpointHeaderBeforeCommonOnes brings zeb-device-id from the end to the front. The
  // hashcode row inserts one place before the end, which gives common headers, hashcode,
  // zeb-device-id.
  return {
      {"MissingCommonHeader", "search", RemoveHeader("lang"), nullptr, "missing header lang"},
      {"LangOtherThanBuiltIn", "search", SetHeader("lang", "en"), nullptr, "header lang is 'en', not 'zh'"},
      {"AcceptOtherThanJson", "latest-basic-pack", SetHeader("Accept", "*/*"), nullptr, "header accept is '*/*'"},
      {"ContentTypeOtherThanJson", "privacy-doc", SetHeader("Content-Type", "text/plain"), nullptr,
       "header content-type is 'text/plain'"},
      {"FingerprintNotEmpty", "report-config", SetHeader("zeb-sdk-fingerprint", "f"), nullptr,
       "header zeb-sdk-fingerprint is 'f', not ''"},
      {"OtherSdkVersion", "app-version", SetHeader("zeb-sdk-version", "win_1.7.2"), nullptr,
       "header zeb-sdk-version is 'win_1.7.2'"},
      {"CommonHeadersOutOfOrder", "search", SwapHeaders(2, 3), nullptr, "headers out of order"},
      {"HeaderSentTwice", "search", [](Request& r) { r.headers.emplace_back("lang", "zh"); }, nullptr,
       "header lang is sent twice"},
      {"HeaderOfNoEndpoint", "search", SetHeader("zeb-extra", "1"), nullptr,
       "header zeb-extra does not belong to the search request"},
      {"EndpointHeaderBeforeCommonOnes", "gray-release",
       [](Request& r) { std::rotate(r.headers.begin(), r.headers.end() - 1, r.headers.end()); }, nullptr,
       "headers out of order"},
      {"GrayReleaseWithHashcodeAccepted", "gray-release",
       [](Request& r) { r.headers.insert(r.headers.end() - 1, {"hashcode", "h1"}); }, nullptr, kOk},
      {"GrayReleaseWithoutDeviceId", "gray-release", RemoveHeader("zeb-device-id"), nullptr,
       "missing header zeb-device-id"},
      {"BuildInfoWithoutQrcodeSign", "build-info", RemoveHeader("zeb-qrcode-sign"), nullptr,
       "missing header zeb-qrcode-sign"},
      {"BuildInfoQrcodeSignOfNoCode", "build-info", SetHeader("zeb-qrcode-sign", "other"), nullptr,
       "zeb-qrcode-sign is not the sealed info of a published QR code"},
      {"DownloadWithEmptyOrganid", "file", SetHeader("organid", ""), nullptr, "header organid is empty"},
      {"DownloadWithoutSdkKey", "file", RemoveHeader("zeb-sdk-key"), nullptr, "missing header zeb-sdk-key"},
      {"UploadWithCommonHeader", "upload", [](Request& r) { r.headers.insert(r.headers.begin(), {"lang", "zh"}); },
       nullptr, "header lang does not belong to the upload request"},
      {"UploadWithoutEncryptionType", "upload", RemoveHeader("zeb-encryption-type"), nullptr,
       "missing header zeb-encryption-type"},
      {"OldUploadWithSdkKey", "upload-old",
       [](Request& r) { r.headers.insert(r.headers.begin(), {"zeb-sdk-key", "test-sdk-key"}); }, nullptr,
       "header zeb-sdk-key does not belong to the upload-old request"},
      {"OldUploadWithEmptyFileName", "upload-old", SetHeader("file-name", ""), nullptr, "header file-name is empty"},
      {"OldUploadWithoutFileNameAccepted", "upload-old", RemoveHeader("file-name"), nullptr, kOk},
  };
}

// Rows about the digest, the store's key and secret, and the sign. The server has one digest at a
// time, so a mismatch can come from the header, from the signature or from the server's own
// setting, and there are rows for each of these.
std::vector<RuleCase> SignatureAndStoreCases() {
  // Changes just the claim. Together with Md5() the request is consistent in itself and is
  // accepted by an MD5 server; Md5() alone leaves the SM header in place and ends in "bad sign".
  const Change md5_header = SetHeader("zeb-encryption-type", "MD5");
  // SmClaimedUnderMd5Configuration needs no change, because Base claims SM and the last field sets
  // the server to MD5. WrongQuerySign works after signing, when the last query item is the sign,
  // and overwrites its value.
  return {
      // The digest is the server's configuration's, never the one the request claims.
      {"Md5ClaimedUnderSmConfiguration", "search", Both(md5_header, Md5()), nullptr,
       "header zeb-encryption-type is 'MD5'; this server signs with SM"},
      {"Md5SignatureUnderSmHeader", "search", Md5(), nullptr, "bad sign"},
      {"Md5ConfigurationAcceptsMd5", "search", Both(md5_header, Md5()), nullptr, kOk, "MD5"},
      {"SmClaimedUnderMd5Configuration", "domain-crt", nullptr, nullptr,
       "header zeb-encryption-type is 'SM'; this server signs with MD5", "MD5"},
      {"UploadMd5ClaimedUnderSmConfiguration", "upload", Both(md5_header, Md5()), nullptr,
       "header zeb-encryption-type is 'MD5'; this server signs with SM"},
      {"DeviceReportMd5Claimed", "device-report", md5_header, nullptr,
       "header zeb-encryption-type is 'MD5'; this server signs with SM"},
      // Another registered store's key is the applet list's alone.
      {"OtherStoreOnTheAppletListAccepted", "applet-list", Store("other-key", "other-secret"), nullptr, kOk},
      {"OtherStoreKeyWithThisStoreSecret", "applet-list", Store("other-key", "test-secret"), nullptr, "bad sign"},
      {"OtherStoreKeyOnSearch", "search", Store("other-key", "other-secret"), nullptr,
       "another store's zeb-sdk-key is accepted only by the applet list"},
      {"OtherStoreKeyOnGrayRelease", "gray-release", Store("other-key", "other-secret"), nullptr,
       "another store's zeb-sdk-key is accepted only by the applet list"},
      {"OtherStoreKeyOnUpload", "upload", Store("other-key", "other-secret"), nullptr,
       "another store's zeb-sdk-key is accepted only by the applet list"},
      {"OtherStoreKeyOnDownload", "file", SetHeader("zeb-sdk-key", "other-key"), nullptr,
       "another store's zeb-sdk-key is accepted only by the applet list"},
      {"UnknownStoreKey", "applet-list", Store("nobody", "x"), nullptr, "unknown zeb-sdk-key"},
      {"WrongQuerySign", "qr", nullptr, [](Request& r) { r.query.back().second = QByteArray(64, 'A'); }, "bad sign"},
      {"WrongBodySign", "domain-crt", nullptr, [](Request& r) { r.body["sign"] = std::string(64, 'A'); }, "bad sign"},
      {"FeedbackSignedWithTheSecret", "feedback", [](Request& r) { r.form = Form::kQuery; }, nullptr, "bad sign"},
      {"OldUploadSignedWithTheSecret", "upload-old", [](Request& r) { r.form = Form::kQuery; }, nullptr, "bad sign"},
      {"DeviceReportBodyChangedAfterSigning", "device-report", nullptr, SetMember("/app_info/name", "Other"),
       "bad sign"},
      // A raw "+" reads as a blank on a server, so the signed text no longer matches.
      {"UnencodedPlusInAQueryValue", "search", SetQuery("searchText", "a+b"),
       [](Request& r) {
         // The sign was made for the item "a+b". Moving the item into the path text afterwards
         // puts the plus on the wire unencoded, which SetQuery alone would not do.
         r.path += "?searchText=a+b";
         // The first item is searchText, which the path now carries; left in the list it would be
         // sent twice.
         r.query.erase(r.query.begin());
       },
       "bad sign"},
  };
}

// Rows about the query's items, their order and their values, and about timestamp, uuid and nonce
// wherever they travel. Items are changed before signing; the rows about a missing or misplaced
// sign and about a query on a body request work afterwards.
std::vector<RuleCase> QueryCases() {
  // Added items are placed so that the key order still holds and the item itself is the one broken
  // rule: appId goes to the front, uuid behind timestamp. Times passed to SetQuery are fixed when
  // the table is built, while those inside a lambda are taken when the row runs. In
  // NonceTimestampNotEndingIn000 the last digit is exchanged, so 1700000000000 would become
  // 1700000000001, still with 13 digits.
  return {
      {"BasicPackWithoutSdkPlat", "latest-basic-pack", RemoveQuery("sdkPlat"), nullptr,
       "query items sdkVer, timestamp, uuid instead of sdkPlat, sdkVer, timestamp, uuid"},
      {"BasicPackWithoutSdkVer", "latest-basic-pack", RemoveQuery("sdkVer"), nullptr,
       "query items sdkPlat, timestamp, uuid instead of"},
      {"BasicPackForAnotherPlatform", "latest-basic-pack", SetQuery("sdkPlat", "mac"), nullptr,
       "query item sdkPlat is 'mac', not 'win'"},
      {"BasicPackForAnotherVersion", "latest-basic-pack", SetQuery("sdkVer", "1.7.2"), nullptr,
       "query item sdkVer is '1.7.2', not '1.7.3'"},
      {"SearchWithoutSearchText", "search", RemoveQuery("searchText"), nullptr,
       "query items timestamp, uuid instead of searchText, timestamp, uuid"},
      {"ItemOfNoEndpoint", "privacy-setting", [](Request& r) { r.query.insert(r.query.begin(), {"appId", "x"}); },
       nullptr, "query items appId, timestamp, uuid instead of timestamp, uuid"},
      {"ItemsOutOfKeyOrder", "report-config", [](Request& r) { std::swap(r.query[0], r.query[1]); }, nullptr,
       "query items are not in ascending key order"},
      {"SignNotLast", "app-version", nullptr, [](Request& r) { std::rotate(r.query.begin(), r.query.end() - 1, r.query.end()); },
       "the query must end with sign"},
      {"WithoutSign", "privacy-doc", nullptr, [](Request& r) { r.query.pop_back(); }, "the query must end with sign"},
      {"ListForbiddenNotBoolean", "applet-list", SetQuery("isForbiddden", "yes"), nullptr,
       "query item isForbiddden is 'yes', not one of true, false"},
      {"ListForbiddenWithTwoDs", "applet-list",
       [](Request& r) { r.query[2].first = "isForbidden"; }, nullptr, "instead of appClass, appStatus, isForbiddden"},
      {"ListPageNotDecimal", "applet-list", SetQuery("pageNo", "x"), nullptr,
       "query item pageNo is 'x', not a decimal number"},
      {"ListStatusNotDecimal", "applet-list", SetQuery("appStatus", ""), nullptr,
       "query item appStatus is '', not a decimal number"},
      {"UploadFileCountTwo", "upload", SetQuery("fileCount", "2"), nullptr, "query item fileCount is '2', not '1'"},
      {"UploadIndexZero", "upload", SetQuery("index", "0"), nullptr, "query item index is '0', not '1'"},
      {"UploadOriginIdSet", "upload", SetQuery("originId", "7"), nullptr, "query item originId is '7', not ''"},
      {"FeedbackWithUuid", "feedback", [](Request& r) { r.query.emplace_back("uuid", wire::NewUuid()); }, nullptr,
       "query items nonce, timestamp, uuid instead of nonce, timestamp"},
      {"PostBodyEndpointWithQuery", "domain-crt", nullptr, [](Request& r) { r.query = {{"organId", "org1"}}; },
       "the domain-crt request carries no query"},
      {"VersionNotDecimal", "app-version", [](Request& r) { r.path.replace("/3", "/v3"); }, nullptr,
       "the version in the path is 'v3', not a decimal number"},
      {"GetWithBody", "search", RawBody("{}"), nullptr, "a GET carries no body"},
      {"TimestampInMilliseconds", "search", SetQuery("timestamp", wire::Millis()), nullptr,
       "timestamp must be in seconds"},
      {"TimestampOfYesterday", "privacy-setting", SetQuery("timestamp", QByteArray::number(QDateTime::currentSecsSinceEpoch() - 86400)),
       nullptr, "timestamp too far from now"},
      {"TimestampNotDecimal", "qr", SetQuery("timestamp", "12a"), nullptr, "timestamp is not a decimal number"},
      {"UuidInUpperCase", "search", SetQuery("uuid", wire::NewUuid().toUpper()), nullptr,
       "uuid is not a lower-case version 4 UUID"},
      {"UuidWithBraces", "latest-basic-pack", SetQuery("uuid", "{" + wire::NewUuid() + "}"), nullptr,
       "uuid is not a lower-case version 4 UUID"},
      {"NonceTimestampInSeconds", "feedback", SetQuery("timestamp", wire::Seconds()), nullptr,
       "a millisecond timestamp must have 13 digits ending in 000"},
      {"NonceTimestampNotEndingIn000", "device-report", SetQuery("timestamp", wire::Millis().chopped(1) + "1"),
       nullptr, "a millisecond timestamp must have 13 digits ending in 000"},
      {"NonceNotAUuid", "upload-old", SetQuery("nonce", "n1"), nullptr, "nonce is not a lower-case version 4 UUID"},
      {"BodyTimestampAsText", "gray-release", [](Request& r) { r.body["timestamp"] = wire::Seconds().toStdString(); },
       nullptr, "body member timestamp is not a JSON integer"},
  };
}

// Rows about the JSON body: its form as text, missing and foreign members, and the type and value
// of the known ones. The reason names the member by its path, such as data.app_info.app_id or
// confList[2].value.
std::vector<RuleCase> BodyCases() {
  // BodyNotCompact dumps the body after signing, with an indent of one blank, so that the content
  // is the signed one and just the layout differs. The confList rows append behind the two entries
  // Base has set, which is why their reasons speak of index 2.
  return {
      {"BodyNotCompact", "domain-crt", nullptr,
       [](Request& r) { r.raw_body = QByteArray::fromStdString(r.body.dump(1)); },
       "the body is not compact JSON with sorted keys"},
      {"BodyNotJson", "feedback", RawBody("appId=1"), nullptr, "the body is not JSON"},
      {"BodyAnArray", "apm", nullptr, RawBody("[]"), "the body is not a JSON object"},
      {"CrtOrganIdNumber", "domain-crt", SetMember("/organId", 5), nullptr, "body member organId is not a JSON string"},
      {"CrtWithoutValidateDomainCrt", "domain-crt", RemoveMember("/validateDomainCrt"), nullptr,
       "body lacks member validateDomainCrt"},
      {"CrtConfListNotEmpty", "domain-crt", SetMember("/confList", json::array({1})), nullptr,
       "body member confList is [1], not []"},
      {"CrtExpNotAnObject", "domain-crt", SetMember("/exp", json::array()), nullptr, "body member exp is [], not {}"},
      {"CrtMemberOfNoEndpoint", "domain-crt", SetMember("/groupId", "g"), nullptr,
       "body member groupId does not belong to this body"},
      {"GrayReleaseWithoutConfList", "gray-release", RemoveMember("/confList"), nullptr, "body lacks member confList"},
      {"GrayReleaseWithoutAppId", "gray-release", RemoveMember("/appId"), nullptr, "body lacks member appId"},
      {"GrayReleaseAppIdNumber", "gray-release", SetMember("/appId", 1), nullptr,
       "body member appId is not a JSON string"},
      {"GrayReleaseConfListInAnotherOrder", "gray-release",
       [](Request& r) { std::swap(r.body["confList"][0], r.body["confList"][1]); }, nullptr,
       "body member confList must start with"},
      {"GrayReleaseConfValueNumber", "gray-release",
       [](Request& r) { r.body["confList"].push_back({{"key", "k"}, {"value", 1}}); }, nullptr,
       "body member confList[2].value is not a JSON string"},
      {"GrayReleaseConfEntryWithExtraMember", "gray-release",
       [](Request& r) { r.body["confList"].push_back({{"key", "k"}, {"value", "v"}, {"x", "y"}}); }, nullptr,
       "body member confList[2].x does not belong to this body"},
      {"GrayReleaseUserAndHostCriteriaAccepted", "gray-release",
       [](Request& r) {
         // Appended behind netType and dRunTimeVer, so the required start of confList stays
         // intact. The row shows that further keys are accepted there, whether for the user or of
         // the host's own.
         r.body["confList"].push_back({{"key", "xUserId"}, {"value", "u1"}});
         r.body["confList"].push_back({{"key", "channel"}, {"value", "c"}});
       },
       nullptr, kOk},
      {"BuildInfoOfAnotherType", "build-info", SetMember("/type", "release"), nullptr,
       "body member type is \"release\", not temporary or trial"},
      {"BuildInfoTrialWithoutUser", "build-info", SetMember("/type", "trial"), nullptr,
       "body member extList must hold one user entry for a trial build"},
      {"BuildInfoTrialPlainUserAccepted", "build-info",
       Both(SetMember("/type", "trial"), SetMember("/extList", json::array({{{"key", "userId"}, {"value", "u1"}}}))),
       nullptr, kOk},
      {"BuildInfoTrialSealedUserAccepted", "build-info",
       Both(SetMember("/type", "trial"),
            SetMember("/extList", json::array({{{"encryptedUserId", "s1"}, {"key", "userId"}}}))),
       nullptr, kOk},
      {"BuildInfoTrialUserUnderAnotherKey", "build-info",
       Both(SetMember("/type", "trial"), SetMember("/extList", json::array({{{"key", "user"}, {"value", "u1"}}}))),
       nullptr, "body member extList[0].key is \"user\", not \"userId\""},
      {"BuildInfoTemporaryWithUser", "build-info",
       SetMember("/extList", json::array({{{"key", "userId"}, {"value", "u1"}}})), nullptr,
       "body member extList must be [] for a temporary build"},
      {"BuildInfoApiServerNumber", "build-info", SetMember("/apiServer", 1), nullptr,
       "body member apiServer is not a JSON string"},
      {"ApmWithoutData", "apm", RemoveMember("/data"), nullptr, "body lacks member data"},
      {"ApmAnotherAppId", "apm", SetMember("/data/app_info/app_id", "x"), nullptr,
       "body member data.app_info.app_id is \"x\", not \"desktop\""},
      {"ApmEventsNotAnArray", "apm", SetMember("/data/events", json::object()), nullptr,
       "body member data.events is not a JSON array"},
      {"ApmEventNotAnObject", "apm", SetMember("/data/events/0", "e"), nullptr,
       "body member data.events[0] is not a JSON object"},
      {"ApmWithoutDeviceUuid", "apm", RemoveMember("/exp/deviceUuid"), nullptr, "body lacks member exp.deviceUuid"},
      {"ApmScreenSizeInOtherForm", "apm", SetMember("/data/device_info/screen_size", "1080x1920"), nullptr,
       "body member data.device_info.screen_size is \"1080x1920\", not two numbers joined by *"},
      {"ApmSdkKeyOfAnotherStore", "apm", SetMember("/data/app_info/sdk_key", "other-key"), nullptr,
       "body member data.app_info.sdk_key is not the store's SDK key"},
      {"ApmReportTimeAsText", "apm", SetMember("/data/report_time", "1"), nullptr,
       "body member data.report_time is not a JSON integer"},
      {"FeedbackWithoutXLog", "feedback", RemoveMember("/xLog"), nullptr, "body lacks member xLog"},
      {"FeedbackDescNumber", "feedback", SetMember("/desc", 1), nullptr, "body member desc is not a JSON string"},
      {"FeedbackScreenShotArray", "feedback", SetMember("/screenShot", json::array({"a"})), nullptr,
       "body member screenShot is not a JSON string"},
      {"FeedbackMemberOfNoEndpoint", "feedback", SetMember("/images", ""), nullptr,
       "body member images does not belong to this body"},
      {"DeviceReportWithImei", "device-report", SetMember("/device_info/imei", "1"), nullptr,
       "body member device_info.imei is \"1\", not \"\""},
      {"DeviceReportWithAppId", "device-report", SetMember("/app_info/app_id", "vtapp1"), nullptr,
       "body member app_info.app_id is \"vtapp1\", not \"\""},
      {"DeviceReportOtherSdkVersion", "device-report", SetMember("/app_info/sdk_version", "1.7"), nullptr,
       "body member app_info.sdk_version is \"1.7\", not \"1.7.3\""},
      {"DeviceReportTimeAsText", "device-report", SetMember("/report_time", "1"), nullptr,
       "body member report_time is not a JSON integer"},
      {"DeviceReportWithoutMac", "device-report", RemoveMember("/device_info/mac"), nullptr,
       "body lacks member device_info.mac"},
      {"DeviceReportSdkKeyOfAnotherStore", "device-report", SetMember("/app_info/sdk_key", "k"), nullptr,
       "body member app_info.sdk_key is not the store's SDK key"},
  };
}

// Rows about the multipart form of the two uploads: the type header, the boundaries, the number of
// parts, and the headers inside the part.
std::vector<RuleCase> FormCases() {
  // Rows that need a form the serializer would not write give the raw bytes, with the same
  // boundary as the header, or the server would stop at the boundary before reaching the rule
  // meant. The others alter the part: pop_back removes Content-Length, headers[1] is the old
  // upload's Content-Type, and the three disposition rows match just the start of the reason.
  return {
      {"UploadAsJson", "upload", SetHeader("Content-Type", "application/json"), nullptr,
       "header content-type is 'application/json', not multipart/form-data"},
      {"UploadTypeWithoutBoundary", "upload", SetHeader("Content-Type", "multipart/form-data; charset=utf-8"),
       nullptr, "the body is not multipart/form-data with a boundary"},
      {"UploadPartWithoutBlankLine", "upload",
       RawBody("--boundary_.oOo._test\r\nContent-Length: 0\r\n--boundary_.oOo._test--\r\n"), nullptr,
       "a part has no blank line after its headers"},
      {"UploadPartHeaderWithoutColon", "upload",
       RawBody("--boundary_.oOo._test\r\nContent-Length 0\r\n\r\n\r\n--boundary_.oOo._test--\r\n"), nullptr,
       "part header line 'Content-Length 0' has no colon"},
      {"UploadPartHeaderTwice", "upload", Part0([](Part& p) { p.headers.push_back(p.headers.back()); }), nullptr,
       "part header content-length is sent twice"},
      {"UploadWithTwoParts", "upload", [](Request& r) { r.parts.push_back(FilePart(false)); }, nullptr,
       "an upload carries exactly one part, not 2"},
      {"UploadWithoutParts", "upload", RawBody(""), nullptr, "the form does not start with its boundary"},
      {"UploadWithoutClosingBoundary", "upload", [](Request& r) { r.closing_boundary = false; }, nullptr,
       "the form does not end with its closing boundary"},
      {"UploadPartWithContentType", "upload", [](Request& r) { r.parts[0] = FilePart(true); }, nullptr,
       "part header content-type does not belong to the upload form"},
      {"OldUploadPartWithoutContentType", "upload-old", [](Request& r) { r.parts[0] = FilePart(false); }, nullptr,
       "the part lacks header content-type"},
      {"UploadPartWithoutLength", "upload", Part0([](Part& p) { p.headers.pop_back(); }), nullptr,
       "the part lacks header content-length"},
      {"UploadPartWithWrongLength", "upload", Part0([](Part& p) { p.headers.back().second = "5"; }), nullptr,
       "part content-length 5 but 4 bytes"},
      {"UploadPartUnderAnotherName", "upload",
       Part0([](Part& p) { p.headers[0].second = R"(form-data; name="image"; filename="shot.png")"; }), nullptr,
       "part disposition"},
      {"UploadFileNameWithFolder", "upload",
       Part0([](Part& p) { p.headers[0].second = R"(form-data; name="file"; filename="a/shot.png")"; }), nullptr,
       "part disposition"},
      {"UploadPartWithoutFileName", "upload", Part0([](Part& p) { p.headers[0].second = R"(form-data; name="file")"; }),
       nullptr, "part disposition"},
      {"OldUploadPartTypeNotMime", "upload-old", Part0([](Part& p) { p.headers[1].second = "png"; }), nullptr,
       "part content-type 'png' is not a MIME type"},
  };
}

// Joins the groups into one table. A name used in two groups would clash, since all rows become
// tests of the same suite.
std::vector<RuleCase> AllCases() {
  std::vector<RuleCase> all;
  for (auto group : {AcceptedCases(), HeaderCases(), SignatureAndStoreCases(), QueryCases(), BodyCases(), FormCases()}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

// One server for the whole table: rows change only its digest setting, and each row reads
// its own log entry.
class RuleTable : public ::testing::TestWithParam<RuleCase> {
 protected:
  // Prepares what the rows refer to: a second store for the store rows, the file that Base
  // downloads and the QR code that the build-info and qr requests need. A new row that relies on
  // other server data has to publish it here.
  static void SetUpTestSuite() {
    server_ = new FakePlatformServer;
    // The server gets the key from the wire helpers, so that both sides agree on it for the
    // requests in the kApiKey form.
    ASSERT_TRUE(server_->Start({"--api-key", wire::kApiKey})) << server_->Error().toStdString();
    // Makes other-key a registered store. Without it the rows about another store would get
    // "unknown zeb-sdk-key", the reason expected for the key "nobody".
    server_->Command({{"cmd", "store"}, {"sdk_key", "other-key"}, {"secret", "other-secret"}});
    server_->Command({{"cmd", "file"}, {"path", "/files/fixture.bin"}, {"text", "fixture"}});
    const auto qr = server_->Command({{"cmd", "qr"}, {"infoid", "code1"}, {"info", {{"type", "temporary"}}}});
    // The sealed text is made by the server, so it is known just after the command has been
    // answered.
    SealedInfo() = qr.value("sealed", "");
  }
  static void TearDownTestSuite() {
    // The destructor stops the server process.
    delete server_;
    server_ = nullptr;
  }
  static inline FakePlatformServer* server_ = nullptr;
};

// Runs one row: build the correct request, change it, sign it, tamper with it, send it, then
// compare the reply with the server's log.
TEST_P(RuleTable, OneBrokenRuleIsRefusedWithItsReason) {
  const auto& c = GetParam();
  ASSERT_NE(server_, nullptr);
  // Set for each row, because the server is shared and would otherwise keep the MD5 setting of an
  // earlier row.
  ASSERT_TRUE(server_->Command({{"cmd", "config"}, {"encryption", c.server_encryption}})["ok"].get<bool>());
  // Built now and not with the table, so that timestamp and uuid are fresh and the sealed QR text
  // is known.
  Request request = Base(c.endpoint);
  if (c.change) c.change(request);
  // Has to stand between the two steps: a change before it is covered by the sign, a change after
  // it is not.
  wire::Sign(request);
  if (c.tamper) c.tamper(request);
  // Leaves this row's request as the sole entry, which the size check below relies on.
  server_->ClearLog();
  const auto reply = wire::Exchange(server_->Port(), wire::Serialize(request, server_->Port()));
  // Waits for one entry, because the reply may reach the client before the server has written its
  // log.
  const auto log = server_->Log(0, 1);
  ASSERT_EQ(log.size(), 1u);
  const std::string verdict = log[0].value("verdict", "");
  // Compares the text and not the pointer. An accepting row must match "ok" in full, while a
  // refusing one holds a part of the reason.
  if (std::string(c.verdict) == kOk) {
    EXPECT_EQ(verdict, kOk);
    // Being accepted does not mean that the endpoint has something to deliver; the table publishes
    // little. The check therefore rules out 401 and leaves the status open.
    EXPECT_NE(reply.status, 401);
    return;
  }
  EXPECT_EQ(reply.status, 401);
  // The code is compared letter by letter, in the spelling the server uses.
  EXPECT_EQ(reply.body.value("errcode", ""), "VZ_SIGNATURE_SDKKEY_INVAILD");
  // The client must be told the same reason that the log holds. The row's own text is then looked
  // for inside it, since many reasons go on with a value or a list.
  EXPECT_EQ(reply.body.value("error", ""), verdict);
  EXPECT_THAT(verdict, ::testing::HasSubstr(c.verdict));
}

// The rows are built when GoogleTest registers the tests, before the server starts, and the last
// argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(Rules, RuleTable, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.name; });

// ---- the server's own behaviour

// One server per suite; each test starts from an empty log and no rules.
class FakePlatformServerTest : public ::testing::Test {
 protected:
  // Starts without an --api-key, so tests of this suite use requests that are not in the kApiKey
  // form.
  static void SetUpTestSuite() {
    shared_ = new FakePlatformServer;
    ASSERT_TRUE(shared_->Start()) << shared_->Error().toStdString();
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(shared_, nullptr);
    // Rules and log entries stay in the shared server from one test to the next; an old rule could
    // cut or hang a later download.
    shared_->ClearRules();
    shared_->ClearLog();
  }

  // A request through the client's network stack, with the common headers.
  QNetworkRequest CommonRequest(const QString& path) const {
    QNetworkRequest request(QUrl(server_.Url() + path));
    // No sign is added, so the request suits published files, which are downloaded unsigned.
    for (const auto& [k, v] : CommonHeaders()) request.setRawHeader(k, v);
    return request;
  }

  static inline FakePlatformServer* shared_ = nullptr;
  // Bound when GoogleTest creates the fixture object, which happens after SetUpTestSuite has set
  // shared_.
  FakePlatformServer& server_ = *shared_;
  QNetworkAccessManager manager_;
};

TEST_F(FakePlatformServerTest, AcceptedRequestIsAnsweredAndLogged) {
  // Gives the endpoint something to answer with; the version 2.0 comes back in the reply below.
  ASSERT_TRUE(server_.Command({{"cmd", "base_library"}, {"version", "2.0"}, {"text", "fw"}})["ok"].get<bool>());
  const auto reply = wire::Send(Base("latest-basic-pack"), server_.Port());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["data"]["version"], "2.0");
  const auto log = server_.Requests("latest-basic-pack");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["verdict"], "ok");
  EXPECT_EQ(log[0]["query"][0][0], "sdkPlat");
  // The log keeps the items in the order sent: sdkPlat, sdkVer, timestamp, uuid, sign, so the sign
  // is at index 4.
  EXPECT_EQ(log[0]["query"][4][0], "sign");
}

TEST_F(FakePlatformServerTest, EncodedPlusKeepsItsMeaning) {
  Request request = Base("search");
  // Holds a plus and a blank, which look alike in a query unless the plus is encoded. The server
  // echoes the text, so both must come back unchanged. UnencodedPlusInAQueryValue is the
  // counterpart.
  request.SetQuery("searchText", "a+b c");
  const auto reply = wire::Send(request, server_.Port());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["data"]["searchText"], "a+b c");
}

TEST_F(FakePlatformServerTest, OpenFileIsServedWithoutThePlatformHeaders) {
  // "open" lifts the header check for this file. The second file is published without it, and the
  // same bare request for it must end in 401.
  server_.Command({{"cmd", "file"}, {"path", "/pages/a.html"}, {"text", "<p>a</p>"}, {"open", true},
                   {"content_type", "text/html"}});
  server_.Command({{"cmd", "file"}, {"path", "/files/b.bin"}, {"text", "b"}});
  std::unique_ptr<QNetworkReply> page(manager_.get(QNetworkRequest(QUrl(server_.Url() + "/pages/a.html"))));
  std::unique_ptr<QNetworkReply> package(manager_.get(QNetworkRequest(QUrl(server_.Url() + "/files/b.bin"))));
  for (auto* reply : {page.get(), package.get()}) {
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Both downloads run at once, so the second may finish while the first is awaited. Its signal
    // would then be gone before the spy exists, hence the look at isFinished first.
    ASSERT_TRUE(reply->isFinished() || finished.wait(kWaitMs));
  }
  EXPECT_EQ(page->error(), QNetworkReply::NoError);
  EXPECT_EQ(page->readAll(), "<p>a</p>");
  EXPECT_EQ(page->header(QNetworkRequest::ContentTypeHeader).toString(), "text/html");
  EXPECT_EQ(package->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
}

TEST_F(FakePlatformServerTest, TruncatedBodyIsAnErrorForTheClient) {
  server_.Command({{"cmd", "file"}, {"path", "/files/a.bin"}, {"text", "0123456789"}});
  // Sends 4 of the 10 bytes.
  server_.Rule({{"path", "/files/a.bin"}}, {{"truncate", 4}});
  std::unique_ptr<QNetworkReply> reply(manager_.get(CommonRequest("/files/a.bin")));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(reply->isFinished() || finished.wait(kWaitMs));
  // The client has to report an error and must not take the 4 bytes for the whole file. The
  // request itself was correct, so its verdict in the log is still "ok".
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(server_.Requests("file").at(0)["verdict"], "ok");
}

// A hang holds the request, before the status line or in the middle of the body, until the
// client's transfer time-out gives up; the log shows that the client closed it.
class HangTest : public FakePlatformServerTest, public ::testing::WithParamInterface<json> {};

TEST_P(HangTest, LastsUntilTheClientsTimeOut) {
  server_.Command({{"cmd", "file"}, {"path", "/files/a.bin"}, {"text", "0123456789"}});
  // The row's parameter is the rule's action: a hang before the reply, or one after 4 of the 10
  // bytes.
  server_.Rule({{"path", "/files/a.bin"}}, GetParam());
  QNetworkRequest request = CommonRequest("/files/a.bin");
  // 300 ms, far below kWaitMs, so that it is the client's time-out that ends the request and not
  // the test's.
  request.setTransferTimeout(300);
  std::unique_ptr<QNetworkReply> reply(manager_.get(request));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(reply->isFinished() || finished.wait(kWaitMs));
  // Qt reports an expired transfer time-out as a cancelled operation.
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
  // The server notices the closed connection a little later than the client closes it, so the log
  // is asked again until the mark appears or the time is up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_.Requests("file").at(0).value("client_closed", false); }, kWaitMs));
}

// The test's name follows from the action: with "truncate" the hang falls into the body, without
// it before the reply.
INSTANTIATE_TEST_SUITE_P(Forms, HangTest,
                         ::testing::Values(json{{"hang", true}}, json{{"hang", true}, {"truncate", 4}}),
                         [](const auto& info) { return info.param.contains("truncate") ? "MidBody" : "BeforeReply"; });

TEST(FakePlatformServerTls, SelfSignedCertificateIsRefusedByDefault) {
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--tls"})) << server.Error().toStdString();
  ASSERT_TRUE(server.Url().startsWith("https://"));
  QNetworkAccessManager manager;
  // The file need not exist, because the connection fails in the TLS handshake before a request is
  // sent.
  std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.Url() + "/files/none"))));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(finished.wait(kWaitMs));
  EXPECT_EQ(reply->error(), QNetworkReply::SslHandshakeFailedError);
  // Waits for the server's side of the failure. The entry is an event and not a request with a
  // verdict.
  const auto log = server.Log(0, 1);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0]["event"], "tls_handshake_failed");
}

// ---- publishing a manifest and serving without standard input

class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Writes a file into the test's folder and returns its path. The file is closed when the
  // function returns, so a server started afterwards finds the full text. EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  QString Write(const QString& name, const QByteArray& text) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  }
  // The command line for tests that run the process themselves, because they look at its exit
  // code, its error output or its input channel, which FakePlatformServer does not hand out.
  static QStringList Args(const QStringList& extra) {
    return QStringList{FakePlatformServer::ScriptPath(), "--settings-header", FakePlatformServer::SettingsHeaderPath()} +
           extra;
  }
  // Reads the start line of a server started by hand.
  static json StartLine(QProcess& process) {
    // A process that does not start gives a JSON null, which the caller's is_object check turns
    // into a failure.
    if (!process.waitForStarted(kWaitMs)) return {};
    QDeadlineTimer deadline(kWaitMs);
    // Ends at a full line, at the end of the process or at the deadline. Without a line the parse
    // below gives a discarded value, again no object.
    while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired()) {
      process.waitForReadyRead(100);
    }
    return json::parse(process.readLine().toStdString(), nullptr, false);
  }
  // Sends none of the platform's headers, so it can fetch just files published as open. Failures
  // come back as marker texts, which makes the caller's comparison fail and show what happened.
  static QByteArray Download(quint16 port, const QString& path) {
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(kWaitMs)) return "<no answer>";
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : "<error>";
  }
  QTemporaryDir dir_;
};

TEST_F(ManifestTest, CommandsRunBeforeServingWithSourcesBesideTheManifest) {
  // QFile does not create folders, so this has to come before the page is written.
  QDir(dir_.path()).mkpath("pkg");
  Write("pkg/page.html", "<p>from the manifest folder</p>");
  // The comment and the blank line must be skipped. The source is given relative to the manifest,
  // and the page can be found just if the server looks in the manifest's folder and not in its
  // working directory.
  const QString manifest = Write("sample.jsonl",
                                 "# published for the sample\n"
                                 "\n"
                                 R"({"cmd": "file", "path": "/pages/page.html", "source": "pkg/page.html", "open": true})"
                                 "\n"
                                 R"({"cmd": "base_library", "version": "3.1", "text": "fw"})"
                                 "\n");
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--publish", manifest})) << server.Error().toStdString();
  // No command is sent after Start, so the page and the version below can come from the manifest
  // alone.
  EXPECT_EQ(Download(server.Port(), "/pages/page.html"), "<p>from the manifest folder</p>");
  const auto reply = wire::Send(Base("latest-basic-pack"), server.Port());
  EXPECT_EQ(reply.body["data"]["version"], "3.1");
}

// A manifest that must stop the server, with the expected message; %1 in it stands for the
// manifest's path.
struct BadManifest {
  const char* name;
  const char* text;
  const char* message;  // what standard error holds
};

class BadManifestTest : public ManifestTest, public ::testing::WithParamInterface<BadManifest> {};

TEST_P(BadManifestTest, StopsTheServerWithTheLineAndReason) {
  const QString manifest = Write("m.jsonl", GetParam().text);
  QProcess process;
  // Started by hand, because FakePlatformServer waits for a start line, which must not appear
  // here, and passes the error output on instead of keeping it.
  process.start("python3", Args({"--publish", manifest}));
  ASSERT_TRUE(process.waitForFinished(kWaitMs));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // With NormalExit above, this shows that the server ended by itself with a failure code and was
  // not killed.
  EXPECT_EQ(process.exitCode(), 1);
  // A start line would tell the caller that the server is ready although its manifest was not
  // carried out.
  EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << "no start line";
  const QString error = QString::fromUtf8(process.readAllStandardError());
  EXPECT_TRUE(error.contains(QString(GetParam().message).arg(manifest))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadManifestTest,
    ::testing::Values(BadManifest{"UnknownCommand", "# c\n{\"cmd\": \"ping\"}\n{\"cmd\": \"nope\"}\n",
                                  "%1:3: ValueError: unknown command 'nope'"},
                      BadManifest{"MissingSource", "{\"cmd\": \"file\", \"path\": \"/a\", \"source\": \"none.bin\"}\n",
                                  "%1:1: FileNotFoundError"},
                      BadManifest{"NotJson", "\n{\"cmd\": \"ping\"\n", "%1:2: JSONDecodeError"},
                      BadManifest{"NotAnObject", "[1]\n", "%1:1: ValueError: a command is a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManifestTest, MissingManifestStopsTheServer) {
  QProcess process;
  process.start("python3", Args({"--publish", dir_.filePath("absent.jsonl")}));
  ASSERT_TRUE(process.waitForFinished(kWaitMs));
  EXPECT_EQ(process.exitCode(), 1);
  // Just the file's name is looked for, so the wording of the message is left open.
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains("absent.jsonl"));
}

TEST_F(ManifestTest, WithoutStdinServesPastEndOfInputUntilTerminated) {
  const QString manifest =
      Write("m.jsonl", R"({"cmd": "file", "path": "/pages/a.html", "text": "still here", "open": true})" "\n");
  QProcess process;
  process.start("python3", Args({"--no-stdin", "--publish", manifest}));
  // Also waits until the manifest's commands have run, since the server prints the line when it is
  // ready to serve.
  const json start = StartLine(process);
  ASSERT_TRUE(start.is_object()) << start.dump();
  // This would end a server started without "--no-stdin". The download afterwards proves that the
  // server still answers, and the state check that it did not exit right after.
  process.closeWriteChannel();
  EXPECT_EQ(Download(start["port"].get<quint16>(), "/pages/a.html"), "still here");
  EXPECT_EQ(process.state(), QProcess::Running);
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(kWaitMs));
  // Together with exit code 0 this shows that the server handles the termination signal and leaves
  // in order; Qt would report a process killed by the signal as crashed.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(ManifestTest, FixedPortIsTheOneServed) {
  // Take a free port from the system, release it, and ask the server for it.
  quint16 port = 0;
  {
    // Port 0 lets the system choose. The probe lives in a block of its own so that its socket is
    // closed before the server asks for the same port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  FakePlatformServer server;
  ASSERT_TRUE(server.Start({"--port", QString::number(port)})) << server.Error().toStdString();
  // Port() comes from the start line and not from the argument, so this checks what the server
  // says it has bound.
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(server.Url(), QStringLiteral("http://127.0.0.1:%1").arg(port));
}

}  // namespace
}  // namespace com::quandrel::veltor::test
