/*
 * Decides which menu entries are shown by joining two lists: the host's entries, fetched
 * asynchronously through the proxy, and the page's handlers, which can veto an entry. Both start
 * empty, so nothing is shown until a host reply has been stored. An unusable host reply leaves the
 * earlier entries in place, whereas an unusable handler text empties the handler list.
 */
#include "manager/veltor_custom_menu_service.h"

#include <QPointer>

#include "domain/json_util.h"
#include "domain/log_category.h"
#include "manager/app_proxy_manager.h"

namespace com::quandrel::veltor::service {

namespace JsonUtil = util::JsonUtil;

VeltorCustomMenuService& VeltorCustomMenuService::GetInstance() {
  static VeltorCustomMenuService service;
  return service;
}

// Construction registers the service as a menu source, so the first GetInstance call has this side
// effect.
VeltorCustomMenuService::VeltorCustomMenuService() { widgets::CustomMenuSource::Install(this); }

// A request still under way is not cancelled: its reply can fill the menu list again after the
// reset.
void VeltorCustomMenuService::Reset() {
  menu_list_ = nlohmann::json::array();
  handler_list_ = nlohmann::json::array();
  page_path_.clear();
}

void VeltorCustomMenuService::RequestHandlerList() {
  QPointer<VeltorCustomMenuService> self(this);
  manager::AppProxyManager::Instance().RequestProxyMethod("more_custom_menu", nlohmann::json::object(),
                                                          [self](const nlohmann::json& reply) {
                                                            if (self) self->OnHandlerListReply(reply);
                                                          });
}

void VeltorCustomMenuService::OnHandlerListReply(const nlohmann::json& reply) {
  VT_LOG(Debug) << "more_custom_menu got data1: " << JsonUtil::Dump(reply);
  if (reply.is_null()) {
    VT_LOG(Warning) << "more_custom_menu menu_data is null";
    return;
  }
  if (!reply.is_object() || !reply.contains("data")) {
    VT_LOG(Warning) << "more_custom_menu data is null";
    return;
  }
  // The list is JSON text inside the JSON reply, as in {"data": "[{\"id\":\"a\"}]"}, so it needs a
  // second parse.
  const nlohmann::json& data = reply.at("data");
  if (!data.is_string()) {
    VT_LOG(Warning) << "more_custom_menu data is not array";
    return;
  }
  const nlohmann::json list = JsonUtil::Parse(data.get<std::string>());
  // A null result alone does not tell malformed text from the valid text "null"; the validity
  // check separates them for the log. Neither replaces the stored list.
  if (list.is_discarded() || (list.is_null() && !JsonUtil::IsValid(data.get<std::string>()))) {
    VT_LOG(Warning) << "ore_custom_menu data is_discarded json";
  } else if (!list.is_array()) {
    VT_LOG(Warning) << "more_custom_menu data is not array";
  } else {
    VT_LOG(Debug) << "more_custom_menu data: " << JsonUtil::Dump(list);
    menu_list_ = list;
  }
}

void VeltorCustomMenuService::UpdateHandlerList(const QString& list_text, const QString& page_path) {
  VT_LOG(Debug) << "UpdateHandlerList " << list_text << " page: " << page_path;
  page_path_ = page_path;
  // A text that is no list of handlers counts as an empty list.
  const nlohmann::json list = JsonUtil::Parse(list_text.toStdString());
  handler_list_ = list.is_array() ? list : nlohmann::json::array();
  // Sent for an empty or unusable list too, and after both fields are set, so a receiver reads the
  // list and page that belong together.
  emit GetCustomMenuHandlerListDone();
}

bool VeltorCustomMenuService::IsMenuShown(const nlohmann::json& item) const {
  const nlohmann::json id = item.is_object() && item.contains("id") ? item.at("id") : nlohmann::json();
  if (!id.is_string() || id.get<std::string>().empty()) return false;
  const std::string& wanted = id.get_ref<const std::string&>();
  for (const nlohmann::json& entry : handler_list_) {
    if (!entry.is_object()) continue;
    const nlohmann::json menu_id = entry.contains("menuId") ? entry.at("menuId") : nlohmann::json();
    // A missing "value" reads as false and hides the entry. With duplicates, one false is enough:
    // handlers {"menuId": "a", "value": true} and {"menuId": "a", "value": false} hide "a" even
    // when the host lists it.
    if (menu_id.is_string() && menu_id.get<std::string>() == wanted && !JsonUtil::GetBool(entry, "value", false)) {
      return false;
    }
  }
  for (const nlohmann::json& entry : menu_list_) {
    if (!entry.is_object()) continue;
    const nlohmann::json entry_id = entry.contains("id") ? entry.at("id") : nlohmann::json();
    if (entry_id.is_string() && entry_id.get<std::string>() == wanted) return true;
  }
  return false;
}

}  // namespace com::quandrel::veltor::service
