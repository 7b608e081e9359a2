// The end of the login session (SIGTERM, SIGHUP) or Ctrl+C (SIGINT) closes
// the program's windows the way a user would, so that the settings are
// written and the devices closed before the process ends.
#pragma once

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

  // Installs the handlers; false when they could not be installed (the
  // signals then end the process as they would by default).
  bool Install();
  bool Received() const { return Count > 0; }

 signals:
  // Emitted on the thread of this object, once per signal received.
  void terminationRequested();

 private:
  void Receive();

  QSocketNotifier* Notifier = nullptr;
  int Count = 0;
};
