#pragma once

#include <nlohmann/json.hpp>

namespace com::quandrel::veltor::widgets {

// What the more-menu needs of the host's custom-menu service (which lives above the chrome,
// with the window): the host's menu list for the current page and the page's switch for one
// applet menu entry. The service installs itself once at start; without one the host list
// is empty and no applet entry is shown.
class CustomMenuSource {
 public:
  virtual ~CustomMenuSource() = default;
  // The host's entries for the current page: objects with "id", "type", "name", "icon".
  virtual nlohmann::json MenuList() const = 0;
  // Whether the applet menu entry (an object with "id") may be shown on the current page.
  virtual bool IsMenuVisible(const nlohmann::json& entry) const = 0;

  // The process's source (not owned; null until installed). Main thread.
  static void Install(CustomMenuSource* source);
  static CustomMenuSource* Current();
};

}  // namespace com::quandrel::veltor::widgets
