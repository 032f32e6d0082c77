// The application's widget style: Fusion, with its standard icons decoded when first
// drawn.
#pragma once

#include <QProxyStyle>

namespace brenvale::brand {

// Fusion decodes the files of a standard icon, every size of it, as soon as the icon
// is asked for, and its first file read loads every image-format plug-in to ask whether
// it reads PNG. A menu bar asks for its overflow button's icon when it is made, though
// the button only shows when the menus do not fit. Here a standard icon is made from
// Fusion's when it is first drawn or measured.
class Style final : public QProxyStyle {
 public:
  Style();

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                     const QWidget* widget) const override;

  // Fusion's own icon, decoded now.
  QIcon decodedIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const;
};

}  // namespace brenvale::brand
