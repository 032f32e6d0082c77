// Icons from the desktop's icon theme, with the style's own picture as the fallback.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace brenvale::ui {

// The style's picture is made only when the theme lacks the icon: it decodes a file
// for each of its sizes, which took a noticeable part of building the window.
inline QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
  const QString themed = QString::fromLatin1(name);
  if (QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
  return QApplication::style()->standardIcon(fallback);
}

}  // namespace brenvale::ui
