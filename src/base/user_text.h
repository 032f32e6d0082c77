// Marks a text the user reads in a package that does not link Qt. The code keeps the
// English text; the window looks it up in the translation catalogue under context when it
// shows it (lupdate reads this macro as QT_TRANSLATE_NOOP: scripts/update-translations).
#pragma once

#define BRENVALE_TEXT(context, text) text
