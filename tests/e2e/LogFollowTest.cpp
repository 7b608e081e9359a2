// SPDX-License-Identifier: Apache-2.0
// The log's newest line in the real window with devices: whole in view when
// an update ends at the window's smallest size, and while the panels of many
// devices take the log's room.
#include <QScrollBar>

#include "UpdateTestSupport.h"
#include "app/EventLog.h"

namespace {

// The line, whole inside the log's view.
bool LineWhole(const TLogView& view, int line) {
  const QRect rect = view.LineRect(line);
  return line >= 0 && rect.top() >= 0 && rect.bottom() < view.viewport()->height();
}

using LogFollow = TUpdateTest;

TEST_F(LogFollow, TheLastLineOfAnUpdateIsWholeAtTheSmallestSize) {
  ASSERT_TRUE(Plug({"--serial", "6101", "--mode", "bootloader"}));
  StartCarried({QStringLiteral("MainForm=0,0,664,456,0,165,0,0")});
  ASSERT_TRUE(WaitUntil([&] { return Panel(6101) != nullptr; }));
  ClickUpdate(6101);
  ASSERT_TRUE(WaitForUpdates());
  ProcessEvents();
  const TLogView& view = *(*Window)->reLog;
  ASSERT_EQ((*Window)->size(), QSize(664, 456));
  const int done = FindLine(6101, Timed(25));
  ASSERT_NE(done, -1);
  EXPECT_TRUE(LineWhole(view, done)) << "line " << done << " of " << view.LineCount();
  EXPECT_TRUE(LineWhole(view, view.LineCount() - 1));
}

TEST_F(LogFollow, TheNewestLineStaysWholeWhilePanelsTakeTheLogsRoom) {
  StartCarried({QStringLiteral("MainForm=0,0,1024,768,0,165,0,0")});
  ASSERT_TRUE(WaitForScans());
  const TLogView& view = *(*Window)->reLog;
  const int logHeight = view.height();
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(6201 + i), "--mode", "bootloader"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 16; }));
  ProcessEvents();
  EXPECT_LT(view.height(), logHeight) << "the panels took room from the log";
  EXPECT_TRUE(LineWhole(view, view.LineCount() - 1));
}

}  // namespace
