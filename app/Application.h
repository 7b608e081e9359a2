// SPDX-License-Identifier: Apache-2.0
// The application object. Like the toolkit the program was designed with, it
// shows an exception that escapes an event handler in the standard error box,
// and the application goes on.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// The standard exception box: the exception's text under the program's title.
void ShowExceptionBox(const char* text);
