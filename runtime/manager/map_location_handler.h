#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <nlohmann/json.hpp>

#include "domain/veltor_bridge_model.h"
#include "manager/page_host.h"

namespace com::quandrel::veltor::manager {

// The location requests the page manager hands on ("openLocation", "chooseLocation",
// "choosePoi", "insertNativeMap", "updateNativeMap", "removeNativeMap"): the built-in map
// page shown over the top page, and map components embedded in a page. The map's answers
// come back as the page host's signals. Map pages run one at a time, and so do map
// components: a request waits until the one before it is answered, and no request waits
// for its answer longer than its time limit. Main thread.
class MapLocationHandler : public QObject {
  Q_OBJECT

 public:
  // How long the user may stay on a map page, and how long a component may take to appear.
  static constexpr int kMapPageWaitMs = 10 * 60 * 1000;
  static constexpr int kComponentWaitMs = 30 * 1000;

  explicit MapLocationHandler(PageHost* host, QObject* parent = nullptr);

  void OnLocationMessage(const domain::VelTorBridgeModel& request);
  // Other time limits (tests).
  void SetWaitLimits(int map_page_ms, int component_ms);

  // The options the map page receives for a request's API name and arguments.
  static nlohmann::json MapOptions(const QString& event, const nlohmann::json& args);
  // The scripts that update and remove a map component of a page.
  static QString UpdateScript(const nlohmann::json& args);
  static QString DestroyScript(const nlohmann::json& args);
  // Fills a template of the built-in scripts: each placeholder %N becomes the Nth script
  // literal, one given in quotes ('%N') included.
  static QString FillTemplate(QString script, const QStringList& literals);

 private:
  // One kind of request that runs one at a time.
  struct Line {
    std::deque<domain::VelTorBridgeModel> waiting;
    bool busy = false;
    domain::VelTorBridgeModel current;
    QTimer timer;
  };

  void Enqueue(Line& line, const domain::VelTorBridgeModel& request);
  void StartNext(Line& line);
  // Runs the request's script in the top page; false when there is no page.
  bool Show(const domain::VelTorBridgeModel& request);
  void Finish(Line& line, const util::ApiResult& result);
  void OnMapFinished(const QString& result);

  QPointer<PageHost> host_;
  Line map_page_;
  Line component_;
};

}  // namespace com::quandrel::veltor::manager
