// The product's two images: the application icon and the tray icon.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace brenvale::brand {

// The application icon (window icon, desktop entry): the gradient cube, from 16 to
// 1024 pixels.
QIcon AppIcon();

// The tray icon's cube silhouette drawn in ink (the palette's text colour).
QIcon TrayIcon(const QColor& ink);

// The fields' down arrow, size × size device-independent pixels for the screens'
// pixel ratio: light on dark fields, dark on light ones.
QPixmap ChevronPixmap(bool onDarkFields, int size);

// The cube silhouette of size × size pixels in ink on a transparent background.
QImage TrayImage(const QColor& ink, int size);

}  // namespace brenvale::brand
