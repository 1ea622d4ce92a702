#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "app/message_targets.h"
#include "domain/veltor_bridge_model.h"

using com::quandrel::veltor::domain::VelTorBridgeModel;

// Stands in for the service page, the page manager and the built-in pages' handler: records
// every bridge record it is given (with the slot's name) and hands it to an optional hook.
class RecordingTargets : public QObject {
  Q_OBJECT

 public:
  struct Received {
    QString slot;
    VelTorBridgeModel record;
  };

  RecordingTargets() {
    using Targets = com::quandrel::veltor::util::MessageTargets;
    for (auto target : {Targets::kServicePage, Targets::kPageManager, Targets::kCallbackManager}) {
      Targets::Instance().Set(target, this);
    }
  }

  std::vector<Received> received;
  std::function<void(const QString& slot, const VelTorBridgeModel& record)> hook;

 public slots:
  void OnServiceMessage(const VelTorBridgeModel& model) { Take(QStringLiteral("OnServiceMessage"), model); }
  void OnViewMessage(const VelTorBridgeModel& model) { Take(QStringLiteral("OnViewMessage"), model); }
  void OnH5Message(const VelTorBridgeModel& model) { Take(QStringLiteral("OnH5Message"), model); }
  void OnCustomMessage(const VelTorBridgeModel& model) { Take(QStringLiteral("OnCustomMessage"), model); }

 private:
  void Take(const QString& slot, const VelTorBridgeModel& model) {
    received.push_back({slot, model});
    if (hook) hook(slot, model);
  }
};
