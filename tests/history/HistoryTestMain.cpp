// SPDX-License-Identifier: Apache-2.0
// The history's threads hand their answers back through the event loop, and
// the database drivers are plugins found through the application object.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "messages/Language.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  FillMessageCatalogue();
  CurrentLanguage = LanguageEnglish;
  return RUN_ALL_TESTS();
}
