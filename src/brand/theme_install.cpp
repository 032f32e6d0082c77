// Puts the theme on the application and keeps it there when the desktop's palette
// changes.
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QStyle>
#include <utility>

#include "brand/style.h"
#include "brand/theme.h"

namespace brenvale::brand {

namespace {

// True while the theme sets the application's palette, so that the palette changes it
// causes itself are not taken for the desktop's. UI thread only.
bool applying = false;

class ApplyingScope {
 public:
  ApplyingScope() : previous_(std::exchange(applying, true)) {}
  ~ApplyingScope() { applying = previous_; }
  ApplyingScope(const ApplyingScope&) = delete;
  ApplyingScope& operator=(const ApplyingScope&) = delete;

 private:
  bool previous_;
};

// The desktop's own palette: the application palette set back to one without roles of
// its own, so that Qt fills every role from the platform theme and the style.
QPalette desktopPalette() {
  QPalette none;
  // A palette that shares the application palette's data would be taken as no change.
  none.setColor(QPalette::Window, Qt::black);
  none.setResolveMask(0);
  QApplication::setPalette(none);
  return QApplication::palette();
}

// Sets palette, font and style sheet. With follow, only the roles the theme answers
// are the application's own, so a later change of the desktop's palette reaches the
// other roles and announces itself as an application palette change.
void apply(QApplication& app, const QPalette& desktop, bool follow) {
  ApplyingScope scope;
  QPalette palette = ThemePalette(desktop);
  if (!follow) {
    // Every role as given, none left for Qt to fill from the real desktop.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
      for (int role = 0; role < QPalette::NColorRoles; ++role) {
        auto g = static_cast<QPalette::ColorGroup>(group);
        auto r = static_cast<QPalette::ColorRole>(role);
        palette.setColor(g, r, palette.color(g, r));
      }
    }
  }
  QApplication::setPalette(palette);

  QFont font = QApplication::font();
  if (font.pixelSize() != *Size(SizeRole::Text)) {
    font.setPixelSize(*Size(SizeRole::Text));
    QApplication::setFont(font);
  }
  QString sheet = StyleSheet(desktop);
  if (app.styleSheet() != sheet) app.setStyleSheet(sheet);
}

// Re-applies the theme over the desktop's palette when it changes: the platform's
// theme change, or an application palette change that the theme did not make itself.
class ThemeFollower : public QObject {
 public:
  explicit ThemeFollower(QApplication& app) : QObject(&app), app_(app) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (applying) return false;
    if (event->type() == QEvent::ThemeChange ||
        (event->type() == QEvent::ApplicationPaletteChange && watched == &app_)) {
      schedule();
    }
    return false;
  }

 private:
  // One re-application for a burst of changes (each window gets its own theme change),
  // after the change has reached every widget rather than in the middle of it.
  void schedule() {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          pending_ = false;
          ReapplyTheme(app_);
        },
        Qt::QueuedConnection);
  }

  QApplication& app_;
  bool pending_ = false;
};

// The follower of the one application, once the theme is installed. UI thread only.
QPointer<ThemeFollower> follower;

}  // namespace

void InstallTheme(QApplication& app) {
  if (follower == nullptr) {
    {
      ApplyingScope scope;
      // One look on every desktop; the palette carries the desktop's colours.
      QApplication::setStyle(new Style);
    }
    follower = new ThemeFollower(app);
    app.installEventFilter(follower);
  }
  ReapplyTheme(app);
}

void ApplyTheme(QApplication& app, const QPalette& desktop) { apply(app, desktop, false); }

void ReapplyTheme(QApplication& app) {
  QPalette desktop;
  {
    ApplyingScope scope;
    desktop = desktopPalette();
  }
  apply(app, desktop, true);
}

}  // namespace brenvale::brand
