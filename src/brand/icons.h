// The product's two images: the application icon and the tray icon.
#pragma once

#include <QColor>
#include <QIcon>

namespace brenvale::brand {

// The application icon (window icon, desktop entry).
QIcon AppIcon();

// The tray icon's cube silhouette drawn in ink (the palette's text colour).
QIcon TrayIcon(const QColor& ink);

}  // namespace brenvale::brand
