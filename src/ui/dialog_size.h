// Dialogs open at their designed size and grow taller only when their text needs more
// room (a longer note, a longer language), so wrapped lines are never cut off.
#pragma once

#include <QLayout>
#include <QWidget>

namespace brenvale::ui {

inline void growToFit(QWidget* dialog) {
  if (QLayout* layout = dialog->layout()) layout->activate();
  const int needed = dialog->heightForWidth(dialog->width());
  if (needed > dialog->height()) dialog->resize(dialog->width(), needed);
}

}  // namespace brenvale::ui
