/*
 * QObjects whose slots append what arrives to public lists, which a test then compares in order.
 * The slots take no lock, so the lists are to be read on the thread that runs them, or after it
 * has finished.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include "domain/veltor_bridge_model.h"

using com::quandrel::veltor::domain::VelTorBridgeModel;

// Small stand-ins for the components that receive bridge records by slot name.
class AppTarget : public QObject {
  Q_OBJECT
 public slots:
  void OnAppMessage(const VelTorBridgeModel& model) {
    received << model.C;
    events << model.event;
    last_callback_id = model.callbackId;
  }

 public:
  QStringList received;
  QStringList events;
  qint64 last_callback_id = 0;
};

class ViewTarget : public QObject {
  Q_OBJECT
 signals:
  void Received();

 public slots:
  void OnViewMessage(const VelTorBridgeModel& model) {
    received << model.C;
    // Noted before the signal goes out, since a directly connected listener runs inside the emit
    // and may already read it.
    thread_of_last_call = QThread::currentThread();
    emit Received();
  }
  // The prefix sets these records apart from those of OnViewMessage in the shared list.
  void OnH5Message(const VelTorBridgeModel& model) { received << "h5:" + model.C; }

 public:
  QStringList received;
  QThread* thread_of_last_call = nullptr;
};

class CallbackTarget : public QObject {
  Q_OBJECT
 public slots:
  void OnCustomMessage(const VelTorBridgeModel& model) { received << model.C; }

 public:
  QStringList received;
};

class ServiceTarget : public QObject {
  Q_OBJECT
 public slots:
  void OnServiceMessage(const VelTorBridgeModel& model) {
    received << model.C;
    events << model.event;
  }

 public:
  QStringList received;
  QStringList events;
};
