// SPDX-License-Identifier: Apache-2.0
// The window as assistive technology reads it, through Qt's accessibility
// interface: every control, tile and panel has a name and a role that say
// which device and what state, tiles are reached and activated by keyboard,
// and the log's text is there to read. The tree is saved for a person to
// look at (artifacts/accessible-tree-<language>.txt).
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "OverviewSupport.h"
#include "app/EventLog.h"
#include "app/WindowTexts.h"
#include "devices/DeviceOverview.h"
#include "devices/DeviceTexts.h"
#include "devices/DeviceTile.h"

namespace {

// Roles a user acts on or reads a value from: each needs a name.
bool IsControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::ProgressBar:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Grouping:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Document:
      return true;
    default:
      return false;
  }
}

// A plain container is a control once it takes the focus: then it is where
// the keyboard is, and has to say what it is.
bool NeedsName(QAccessibleInterface* node) {
  const QAccessible::Role role = node->role();
  if (role == QAccessible::Client || role == QAccessible::Pane) {
    return node->state().focusable;
  }
  return IsControl(role);
}

// A scroll bar and the parts Qt builds inside scroll areas and combo boxes
// name themselves by their role; the window's own frame is the window.
bool IsPlumbing(QAccessibleInterface* node) {
  const QAccessible::Role role = node->role();
  return role == QAccessible::ScrollBar || role == QAccessible::Separator ||
         role == QAccessible::Splitter || role == QAccessible::Grip;
}

QString RoleName(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key != nullptr ? QString::fromLatin1(key) : QString::number(role);
}

struct TTreeWalk {
  QStringList Dump;
  QStringList Unnamed;
  std::vector<QAccessibleInterface*> Nodes;
};

void Walk(QAccessibleInterface* node, int depth, TTreeWalk& walk) {
  if (node == nullptr || !node->isValid() || depth > 40) {
    return;
  }
  walk.Nodes.push_back(node);
  const QString name = node->text(QAccessible::Name);
  const QString value = node->text(QAccessible::Value);
  QObject* object = node->object();
  const bool visible = !node->state().invisible;
  walk.Dump << QString(depth * 2, QLatin1Char(' ')) +
                   QStringLiteral("%1 \"%2\"%3%4%5")
                       .arg(RoleName(node->role()), name,
                            value.isEmpty() ? QString()
                                            : QStringLiteral(" value=\"%1\"").arg(value.left(80)),
                            node->state().focusable ? QStringLiteral(" focusable") : QString(),
                            object != nullptr && !object->objectName().isEmpty()
                                ? QStringLiteral(" [") + object->objectName() + QLatin1Char(']')
                                : QString());
  if (visible && NeedsName(node) && !IsPlumbing(node) && name.trimmed().isEmpty()) {
    walk.Unnamed << walk.Dump.back().trimmed();
  }
  for (int i = 0; i < node->childCount(); ++i) {
    Walk(node->child(i), depth + 1, walk);
  }
}

class AccessibleTree : public TOverviewTest, public ::testing::WithParamInterface<const char*> {
 protected:
  TTreeWalk ReadTree() {
    TTreeWalk walk;
    Walk(QAccessible::queryAccessibleInterface(Window->Window.get()), 0, walk);
    return walk;
  }
  static void Save(const TTreeWalk& walk, const QString& file) {
    const QString folder = BuildDir() + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    QFile out(folder + QLatin1Char('/') + file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(walk.Dump.join(QLatin1Char('\n')).toUtf8() + '\n');
  }
  QAccessibleInterface* Find(const TTreeWalk& walk, QObject* object) {
    for (QAccessibleInterface* node : walk.Nodes) {
      if (node->object() == object) {
        return node;
      }
    }
    return nullptr;
  }
};

TEST_P(AccessibleTree, EveryControlTileAndPanelIsNamed) {
  const QString language = QString::fromLatin1(GetParam());
  ASSERT_TRUE(Plug({"--serial", "2501", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "2502", "--mode", "bootloader"}));
  ASSERT_TRUE(Plug({"--serial", "2503", "--mode", "firmware"}));
  StartReading(language);
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 3; }));
  ASSERT_TRUE(Bus.setFaults("2502", {"locked"}));
  ClickUpdate(2502);
  ASSERT_TRUE(WaitUntil([&] { return Tile(2502)->State() == TTileState::Failed; }));
  ProcessEvents();

  const TTreeWalk walk = ReadTree();
  Save(walk, QStringLiteral("accessible-tree-%1.txt").arg(language));
  EXPECT_TRUE(walk.Unnamed.isEmpty()) << walk.Unnamed.join('\n').toStdString();

  // Which device and what state, in the window's language.
  auto text = [](int message) { return QString::fromUtf8(MessageText(CurrentLanguage, message)); };
  QAccessibleInterface* button = Find(walk, Panel(2502)->UpdateButton);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(QAccessible::Name),
            QString::fromStdString(FormatMessage(MsgUpdateButtonName, "2502")));
  QAccessibleInterface* tile = Find(walk, Tile(2502));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->role(), QAccessible::Button);
  EXPECT_TRUE(tile->state().focusable);
  EXPECT_EQ(tile->text(QAccessible::Name),
            QStringLiteral("2502: ") + text(MsgTileFailed) + QStringLiteral(", ") + text(18));
  EXPECT_FALSE(tile->text(QAccessible::Description).isEmpty()) << "what to do about it";
  QAccessibleInterface* panel = Find(walk, Panel(2502));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->text(QAccessible::Name).contains(QStringLiteral("2502")));
  EXPECT_TRUE(panel->text(QAccessible::Name).endsWith(text(18)));
  QAccessibleInterface* open = Find(walk, (*Window)->btnFwOpen);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(QAccessible::Name), text(MsgOpenButtonHint));
  EXPECT_EQ((*Window)->btnFwOpen->toolTip(), text(MsgOpenButtonHint));
  // The log's lines are there to read.
  QAccessibleInterface* log = Find(walk, (*Window)->reLog);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->text(QAccessible::Name), text(MsgLogName));
  EXPECT_TRUE(log->state().readOnly);
  const QStringList lines = Log();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(log->text(QAccessible::Value).endsWith(lines.back()))
      << log->text(QAccessible::Value).toStdString();
}

TEST_F(AccessibleTree, TilesAreReachedAndActivatedByKeyboardAndTheLogShowsItsFocus) {
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Plug({"--serial", std::to_string(2511 + i), "--mode", "bootloader"}));
  }
  StartReading(QStringLiteral("english"));
  ASSERT_TRUE(WaitUntil([&] { return Registry().Devices.size() == 8; }));
  ProcessEvents();
  TMainForm& window = *Window->Window;
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  TFWLoaderDevGroup* last = Panel(2518);
  ASSERT_FALSE(InSight(*last));

  // Tab goes from tile to tile, in their order.
  const QList<TDeviceTile*> tiles = Overview().Tiles();
  ASSERT_EQ(tiles.size(), 8);
  tiles.front()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tiles.front()->hasFocus());
  for (int i = 1; i < tiles.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tiles[i]) << "tab " << i;
  }
  // Space on the focused tile shows its device's panel, as a click does.
  ASSERT_EQ(QApplication::focusWidget(), Tile(2518));
  QTest::keyClick(Tile(2518), Qt::Key_Space);
  ProcessEvents();
  EXPECT_TRUE(InSight(*last));
  // So does the press action that assistive technology offers.
  QAccessibleInterface* first = QAccessible::queryAccessibleInterface(Tile(2511));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->actionInterface(), nullptr);
  first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ProcessEvents();
  EXPECT_TRUE(InSight(*Panel(2511)));
  EXPECT_FALSE(InSight(*last));

  // The log looks different with the keyboard in it.
  window.reLog->clearFocus();
  ProcessEvents();
  const QImage unfocused = window.reLog->grab().toImage();
  window.reLog->setFocus(Qt::TabFocusReason);
  ProcessEvents();
  ASSERT_TRUE(window.reLog->hasFocus());
  const QImage focused = window.reLog->grab().toImage();
  EXPECT_NE(focused, unfocused);
  SaveArtifact(focused, QStringLiteral("log-focused.png"));
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibleTree, ::testing::Values("english", "russian"));

}  // namespace
