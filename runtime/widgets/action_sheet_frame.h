#pragma once

#include <QPushButton>
#include <functional>

#include "domain/api_callbacks.h"

namespace com::quandrel::veltor::widgets {
struct ActionSheetParams;
}

namespace com::quandrel::veltor::widgets::modal {

// The action sheet at the bottom of the page area: one row per item and a cancel row. It
// answers its script call itself, once: {"tapIndex": i} for item i, {"errMsg": "fail cancel"}
// for cancel; then its close callback gets i or -1.
class ActionSheetFrame : public QPushButton {
 public:
  explicit ActionSheetFrame(QWidget* parent);

  // Builds the rows, places the sheet at the bottom of its parent and takes the callbacks.
  void SetParams(ActionSheetParams&& params);
  void SetCloseCallback(std::function<void(int)> callback) { close_callback_ = std::move(callback); }
  // Places the sheet at the bottom of its parent again.
  void Place();
  // True while the call waits for its answer.
  bool Pending() const { return pending_; }
  // Ends a call that no button answered: the fail answer (the sheet was replaced).
  void CancelPending();
  // Forgets the call without answering it (the manager discarded the sheet).
  void DropPending();

  void OnItemClicked(int index);
  void OnCancelClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPushButton* AddRow(const QString& text, const QString& colour, const QString& radius, const char* name);
  void AddStrip(int height, const char* style);

  int item_count_ = 0;
  util::ApiCallbacks callbacks_;
  bool pending_ = false;
  std::function<void(int)> close_callback_;
};

}  // namespace com::quandrel::veltor::widgets::modal
