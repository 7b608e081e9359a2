// SPDX-License-Identifier: Apache-2.0
#include "app/LogAccessible.h"

#include <QAccessibleWidget>

#include "app/EventLog.h"

namespace {

// Answers Qt's accessibility queries about the log view. Once LogInterface is registered, it wraps
// a TLogView in an interface that takes the text and the selection from the view at each query and
// keeps no copy of its own.
class TLogAccessible : public QAccessibleWidget {
 public:
  explicit TLogAccessible(TLogView* view) : QAccessibleWidget(view, QAccessible::Document) {}

  QString text(QAccessible::Text kind) const override {
    const auto* view = static_cast<const TLogView*>(widget());
    switch (kind) {
      case QAccessible::Value:
        return view->TextInView();
      case QAccessible::Description:
        // What is selected, as the user would copy it.
        return view->SelectedText();
      default:
        return QAccessibleWidget::text(kind);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Added to the states the widget reports by itself, which stay set.
    state.readOnly = true;
    state.multiLine = true;
    state.selectable = true;
    return state;
  }
};

QAccessibleInterface* LogInterface(const QString& className, QObject* object) {
  if (className == QLatin1String(TLogView::staticMetaObject.className())) {
    if (auto* view = qobject_cast<TLogView*>(object)) {
      return new TLogAccessible(view);
    }
  }
  // Null leaves the object to Qt's other factories.
  return nullptr;
}

}  // namespace

void InstallLogAccessibility() {
  // The lambda runs only when the static is initialised, at the first call.
  static const bool installed = [] {
    QAccessible::installFactory(LogInterface);
    return true;
  }();
  Q_UNUSED(installed);
}
