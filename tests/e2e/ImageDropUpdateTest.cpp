// SPDX-License-Identifier: Apache-2.0
// An image file dropped on a window that started with the carried image:
// the next update re-reads that file, and the device's flash holds it.
#include "UpdateTestSupport.h"

namespace {

using ImageDropUpdate = TUpdateTest;

TEST_F(ImageDropUpdate, TheUpdateWritesTheDroppedFile) {
  const auto body = Body(2, -1, 0, 0x5A);
  const QString path = WriteImage(QStringLiteral("dropped.eraw"), "NXSV-10.81", body);
  StartCarried();
  ASSERT_TRUE((*Window)->ResourceLoaded());
  ASSERT_TRUE(DropUrls(Window->Window.get(), {QUrl::fromLocalFile(path)}));
  ASSERT_TRUE((*Window)->ImageReady());

  ASSERT_TRUE(PlugAndAdopt("6401"));
  const auto before = Flash("6401");
  ASSERT_FALSE(before.empty());
  const int first = static_cast<int>(Log().size());
  ClickUpdate(6401);
  ASSERT_TRUE(WaitForUpdates());
  EXPECT_EQ(Results(6401), std::vector<std::int32_t>{0});
  EXPECT_NE(
      FindLine(0, Exactly(MessageText(LanguageEnglish, 27) + path.toStdString() + "\""), first), -1)
      << "the update re-read the dropped file";
  EXPECT_TRUE(Flash("6401") == LaidOver(before, LayoutE, body)) << "flash differs from the file";
}

}  // namespace
