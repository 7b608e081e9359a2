// SPDX-License-Identifier: Apache-2.0
#include "devices/TileAccessible.h"

#include <QAccessibleWidget>

#include "devices/DeviceTile.h"

namespace {

class TTileAccessible : public QAccessibleWidget {
 public:
  explicit TTileAccessible(TDeviceTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {
    addControllingSignal(QStringLiteral("clicked()"));
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction()) {
      // The cast holds because the constructor takes nothing but a TDeviceTile.
      static_cast<TDeviceTile*>(widget())->Activate();
    }
  }
};

QAccessibleInterface* TileInterface(const QString& className, QObject* object) {
  // Qt asks with the class names along the object's inheritance chain; answering just for the
  // tile's own name, and null otherwise, leaves other widgets to their usual interfaces.
  if (className == QLatin1String(TDeviceTile::staticMetaObject.className())) {
    if (auto* tile = qobject_cast<TDeviceTile*>(object)) {
      return new TTileAccessible(tile);
    }
  }
  return nullptr;
}

}  // namespace

void InstallTileAccessibility() {
  // The initialiser of a local static runs once, so repeated calls don't install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(TileInterface);
    return true;
  }();
  Q_UNUSED(installed);
}
