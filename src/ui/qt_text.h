// The window's texts are built as UTF-8 std::string (plain functions, tested as tables);
// Qt takes them as QString.
#pragma once

#include <QString>

#include <string>

namespace brenvale::ui {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace brenvale::ui
