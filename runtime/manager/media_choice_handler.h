#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <nlohmann/json.hpp>

#include "domain/api_result.h"
#include "domain/veltor_bridge_model.h"
#include "manager/page_host.h"

namespace com::quandrel::veltor::manager {

// "chooseMedia" and "chooseVideo" as the page manager hands them on: the file service's
// picker, then the built-in media chooser in the top page to describe the chosen videos
// (duration, size, a thumbnail), then the answer, with the thumbnails written beside the
// copies. Choices run one at a time; the description is awaited for a bounded time, after
// which the choice is answered as the picker gave it. Main thread.
class MediaChoiceHandler : public QObject {
  Q_OBJECT

 public:
  static constexpr int kVideoInfoWaitMs = 60 * 1000;

  explicit MediaChoiceHandler(PageHost* host, QObject* parent = nullptr);

  void ChooseMedia(const domain::VelTorBridgeModel& request);
  // Another time limit for the description (tests).
  void SetVideoInfoWaitMs(int ms) { timer_.setInterval(ms); }

  // The answer of a choice ("chooseMedia" or "chooseVideo") from the picker's outcome and the
  // description's JSON text; writes the thumbnails of "chooseMedia".
  static util::ApiResult ShapeAnswer(const QString& api, bool ok, const QString& video_info);

 private:
  enum class Stage { kIdle, kChoosing, kDescribing };

  void StartNext();
  void OnChooseMediaDone(bool ok, const QString& result);
  void Finish(const QString& video_info);

  QPointer<PageHost> host_;
  std::deque<domain::VelTorBridgeModel> waiting_;
  domain::VelTorBridgeModel current_;
  Stage stage_ = Stage::kIdle;
  bool ok_ = false;
  QString choice_;
  QTimer timer_;
};

}  // namespace com::quandrel::veltor::manager
