// Host APIs, proxy methods, the host's answers and the host's calls into applets.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "client_manager.h"
#include "export_guards.h"
#include "library_state.h"
#include "param_handle.h"
#include "veltor_api.h"
#include "veltor_wrapper.h"
#include "wrapper_log.h"

namespace wrapper = com::quandrel::veltor::wrapper;
namespace platform = com::quandrel::veltor::platform;
namespace logger = com::quandrel::veltor::logger;
using platform::ClientManager;

namespace {

// An index moves in from each end, so text that is all white space meets in the middle and gives
// an empty string.
std::string Trimmed(const std::string& text) {
  // The cast matters: std::isspace has undefined behaviour for negative values, which bytes above
  // 0x7F become where char is signed.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Every piece between commas, empty pieces included, trimmed of white space.
std::vector<std::string> SplitNames(const std::string& names) {
  // For example, "a, b,,c" gives "a", "b", "" and "c". Three commas make four pieces, so there is
  // one more piece than there are commas.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t comma = names.find(','); comma != std::string::npos; comma = names.find(',', start)) {
    pieces.push_back(Trimmed(names.substr(start, comma - start)));
    start = comma + 1;
  }
  // What follows the last comma is a piece too. Text without a comma comes out whole here, and an
  // empty text gives one empty piece.
  pieces.push_back(Trimmed(names.substr(start)));
  return pieces;
}

// Both registration exports end here with their handler's type erased to a plain pointer. The
// version is what still tells the two signatures apart in the stored record, so each export must
// pass the one that belongs to its handler type.
void RegisterApis(const char* export_name, VelTorApiType type, const char* apis, void* handler, void* user_data,
                  CustomApiVersion version) {
  if (apis == nullptr || handler == nullptr) {
    logger::Error("{}: apis or handle is null", export_name);
    return;
  }
  // The exports return nothing, so after an unload the registration is dropped without a log line
  // or a code for the host.
  if (platform::IsUnloaded()) return;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return;
  // Each name gets a CustomApi record of its own, and all of them share one handler and one
  // user_data pointer. The host must therefore keep user_data usable for every name in the list.
  for (const std::string& name : SplitNames(apis)) {
    manager->InjectApi(type, name, std::make_shared<platform::CustomApi>(name, type, handler, user_data, version));
  }
}

}  // namespace

extern "C" {

void veltor_register_api(VelTorApiType type, const char* apis, VelTorApiHandler handler, void* user_data) {
  RegisterApis("veltor_register_api", type, apis, reinterpret_cast<void*>(handler), user_data, kCustomApiVersion0);
}

void veltor_register_api_v2(VelTorApiType type, const char* apis, VelTorApiHandlerV2 handler, void* user_data) {
  RegisterApis("veltor_register_api_v2", type, apis, reinterpret_cast<void*>(handler), user_data,
               kCustomApiVersion1);
}

// Argument checks come before the unloaded flag: a null handler gives VELTOR_ERROR_INVALID_PARAM
// even after an unload.
int veltor_register_proxy(const char* method, VelTorProxyHandler handler, void* user_data) {
  if (wrapper::IsEmptyText(method)) {
    logger::Error("veltor_register_proxy: proxy is null or empty");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (handler == nullptr) {
    logger::Error("veltor_register_proxy: handle is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  return manager != nullptr ? manager->RegisterProxy(method, handler, user_data) : VELTOR_ERROR_UNLOADED;
}

// The first failed check decides the code, in the order appid, api, params, type. The unloaded
// state is tested last, inside InvokeApi. A null callback is not refused here and goes on to the
// manager as it is.
int veltor_invoke_api(VelTorApiType type, const char* appid, const char* api, const char* params,
                      VelTorResultCallback callback, void* user_data) {
  if (!wrapper::IsStrictAppId(appid)) return VELTOR_ERROR_APPID_EMPTY;
  if (wrapper::IsEmptyText(api)) {
    logger::Error("veltor_invoke_api: api_name is null or empty");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  if (params == nullptr) {
    logger::Error("veltor_invoke_api: params is null");
    return VELTOR_ERROR_INVALID_PARAM;
  }
  // A C caller can pass any integer as the enum, so the two known values are tested by name and
  // the rest refused.
  if (type != kVelTorAppletApi && type != kVelTorWebViewApi) {
    logger::Error("veltor_invoke_api: unknown api type {}", static_cast<int>(type));
    return VELTOR_ERROR_INVALID_PARAM;
  }
  return InvokeApi(type, appid, api, params, callback, user_data);
}

int veltor_callback_success(int callback_id, VelTorParams answer) { return SendSuccessCallbackRes(callback_id, answer); }

// Does the same as veltor_callback_success; a change to one has to be made to both if they are to
// stay equal.
int veltor_callback_res(int callback_id, VelTorParams answer) { return SendSuccessCallbackRes(callback_id, answer); }

int veltor_callback_failure(int callback_id, VelTorParams answer) { return SendFailureCallbackRes(callback_id, answer); }

// Direct callers skip the id and type checks of veltor_invoke_api, which is why null pointers are
// turned into empty text below.
int InvokeApi(VelTorApiType type, const char* appid, const char* api, const char* params,
              VelTorResultCallback callback, void* user_data) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->InvokeApi(type, appid != nullptr ? appid : "", api != nullptr ? api : "",
                            params != nullptr ? params : "", callback, user_data);
}

// A null answer handle counts as an empty object.
int SendSuccessCallbackRes(int callback_id, VelTorParams answer) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->SendSuccessCallbackRes(callback_id, wrapper::ObjectOrEmpty(answer));
}

// Mirrors SendSuccessCallbackRes, with the same codes and the same treatment of a null answer; the
// manager method it calls is the one difference.
int SendFailureCallbackRes(int callback_id, VelTorParams answer) {
  if (platform::IsUnloaded()) return VELTOR_ERROR_UNLOADED;
  ClientManager* manager = ClientManager::Instance();
  if (manager == nullptr) return VELTOR_ERROR_UNLOADED;
  return manager->SendFailureCallbackRes(callback_id, wrapper::ObjectOrEmpty(answer));
}

}  // extern "C"
