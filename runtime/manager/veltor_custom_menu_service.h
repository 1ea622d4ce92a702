#pragma once

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include "widgets/custom_menu_source.h"

namespace com::quandrel::veltor::service {

// The host's menu entries (fetched once per run through the proxy method
// "more_custom_menu") and the current page's handler list (reported by the service view on
// demand), with the page that list belongs to. The more-menu asks it, entry by entry,
// whether an applet menu entry is shown. One per process; main thread.
class VeltorCustomMenuService : public QObject, public widgets::CustomMenuSource {
  Q_OBJECT

 public:
  static VeltorCustomMenuService& GetInstance();

  void RequestHandlerList();
  void OnHandlerListReply(const nlohmann::json& reply);
  void UpdateHandlerList(const QString& list_text, const QString& page_path);
  bool IsMenuShown(const nlohmann::json& item) const;

  const nlohmann::json& menu_list() const { return menu_list_; }
  const nlohmann::json& handler_list() const { return handler_list_; }
  const QString& page_path() const { return page_path_; }
  void set_page_path(const QString& path) { page_path_ = path; }
  // Back to the state at construction (a test starts afresh).
  void Reset();

  nlohmann::json MenuList() const override { return menu_list_; }
  bool IsMenuVisible(const nlohmann::json& entry) const override { return IsMenuShown(entry); }

 signals:
  void GetCustomMenuHandlerListDone();

 private:
  VeltorCustomMenuService();

  nlohmann::json menu_list_ = nlohmann::json::array();
  nlohmann::json handler_list_ = nlohmann::json::array();
  QString page_path_;
};

}  // namespace com::quandrel::veltor::service
