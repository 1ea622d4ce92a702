#pragma once

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

namespace hostile_test {

// The widget-inspection server of a run: the window's widget tree, and clicks on its widgets.
class Widgets {
 public:
  explicit Widgets(QString port) : port_(std::move(port)) {}

  // Clicks the first widget of the tree that `match` accepts; false when none does.
  bool Click(const std::function<bool(const nlohmann::json& widget, const nlohmann::json& parent)>& match) const;
  // Opens the more-menu and clicks its item whose caption is `caption`.
  bool ClickMenuItem(const std::string& caption) const;

 private:
  // One request and the body of its answer.
  QByteArray Ask(const QByteArray& request) const;

  QString port_;
};

}  // namespace hostile_test
