#include "ui/ui_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>

namespace brenvale::testing {

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  return QTest::qWaitFor(done, timeout_ms);
}

QAbstractButton* FindButton(const QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

bool ShowsLabel(const QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->isVisible() && label->text() == text) return true;
  }
  return false;
}

QWidget* VisibleWindow(const QString& title) {
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

void SaveScreenshot(QWidget* widget, const std::string& name) {
  // A run at another scale (QT_SCALE_FACTOR) keeps its pictures apart from the usual ones.
  const QString dir = qEnvironmentVariableIsEmpty("BRENVALE_SCREENSHOT_DIR")
                          ? QStringLiteral(BRENVALE_SCREENSHOT_DIR)
                          : qEnvironmentVariable("BRENVALE_SCREENSHOT_DIR");
  QDir().mkpath(dir);
  // Let pending layout and style updates land first, as they would before a repaint.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  widget->grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace brenvale::testing
