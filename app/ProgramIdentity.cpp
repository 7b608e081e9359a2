// SPDX-License-Identifier: Apache-2.0
#include "app/ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>

namespace {

// Where the program's icon images are, one file per size.
const QString IconFolder = QStringLiteral(":/icons");

}  // namespace

QIcon ProgramIcon() {
  // Smallest first: what a window manager lists and a task bar reads first.
  QStringList files = QDir(IconFolder).entryList(QDir::Files);
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    return QFileInfo(a).baseName().toInt() < QFileInfo(b).baseName().toInt();
  });
  QIcon icon;
  for (const QString& file : files) {
    icon.addFile(IconFolder + QLatin1Char('/') + file);
  }
  return icon;
}

void ApplyProgramIdentity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopEntryId));
  QGuiApplication::setWindowIcon(ProgramIcon());
}
