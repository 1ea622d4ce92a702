/*
 * Constructing the object registers it under every message target, and its slots then funnel
 * whatever they receive into a single callback supplied by the test.
 */
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "app/message_targets.h"
#include "domain/veltor_bridge_model.h"

using com::quandrel::veltor::domain::VelTorBridgeModel;

// Stands in for every component bridge records are posted to and hands each record, with the
// slot it came through, to one check.
class PageMessageTargets : public QObject {
  Q_OBJECT

 public:
  explicit PageMessageTargets(std::function<void(const QString& slot, const VelTorBridgeModel& record)> check)
      : check_(std::move(check)) {
    using Targets = com::quandrel::veltor::util::MessageTargets;
    // Target values are taken to run from 0 without gaps, so one added below kTargetCount is
    // covered with no change here.
    for (int target = 0; target < Targets::kTargetCount; ++target) {
      Targets::Instance().Set(static_cast<Targets::Target>(target), this);
    }
  }

 public slots:
  // The slot's name is spelled out by hand in each of these slots, so renaming one means changing
  // its string too.
  void OnServiceMessage(const VelTorBridgeModel& model) { check_(QStringLiteral("OnServiceMessage"), model); }
  void OnViewMessage(const VelTorBridgeModel& model) { check_(QStringLiteral("OnViewMessage"), model); }
  void OnH5Message(const VelTorBridgeModel& model) { check_(QStringLiteral("OnH5Message"), model); }
  void OnCustomMessage(const VelTorBridgeModel& model) { check_(QStringLiteral("OnCustomMessage"), model); }
  void OnAppMessage(const VelTorBridgeModel& model) { check_(QStringLiteral("OnAppMessage"), model); }

 private:
  // Must hold a callable, since calling an empty std::function throws std::bad_function_call.
  std::function<void(const QString& slot, const VelTorBridgeModel& record)> check_;
};
