// SPDX-License-Identifier: Apache-2.0
// The end of the login session (SIGTERM, SIGHUP) or Ctrl+C (SIGINT) closes
// the program's windows the way a user would, so that the settings are
// written and the devices closed before the process ends.
//
// A desktop logout may send a second signal right after the first. Only the
// first one asks to close; every later one is absorbed, while this object
// lives and after it too, so that no signal can end the process halfway
// through writing its settings. Make this object before the window and let
// it outlive it.
#pragma once

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  // The signals are ignored from here on: the process is on its way out, and
  // a late signal must not turn a clean end into a killed one.
  ~TTerminationSignals() override;

  // Installs the handlers; false when they could not be installed (the
  // signals then end the process as they would by default).
  bool Install();
  bool Received() const { return Count > 0; }

 signals:
  // Emitted on the thread of this object for the first signal received only.
  void terminationRequested();

 private:
  void Receive();

  QSocketNotifier* Notifier = nullptr;
  int Count = 0;
};
