// SPDX-License-Identifier: Apache-2.0
// The worker tests need an event loop to serve the threads' requests, and
// the driver libraries loaded once, as the window does at start.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "link/DriverApi.h"
#include "messages/Language.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  CurrentLanguage = LanguageEnglish;
  LoadFtdiApi();
  LoadNxUsbApi();
  return RUN_ALL_TESTS();
}
