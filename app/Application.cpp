// SPDX-License-Identifier: Apache-2.0
#include "app/Application.h"

#include <exception>

#include "app/MainForm.h"

// Wraps Qt's event dispatch so that an exception thrown by a handler ends in an error box and does
// not reach the event loop.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowExceptionBox(error.what());
  } catch (...) {
    ShowExceptionBox("Unknown exception");
  }
  // Reached only after an exception: the event counts as not handled.
  return false;
}

void ShowExceptionBox(const char* text) {
  ShowStandardErrorBox(nullptr, QString::fromLatin1(MessageBoxTitle), QString::fromUtf8(text));
}
