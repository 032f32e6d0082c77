// The window in the desktop's language: the catalogues built from src/ui/translations,
// and the texts of the Qt-free packages as the user reads them.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <string>

namespace brenvale::ui {

// Installs the catalogue for locale's languages and Qt's own, and makes locale the default
// for numbers. The English catalogue (plural forms only) is always installed first, so
// "%Ln photo(s)" reads "1 photo" in every language without a translation. A C or POSIX
// locale counts as American English. Call once, before any window is built.
void InstallTranslations(QCoreApplication& app, const QLocale& locale);

// A text from the account, queue or platform packages (or a job's stored message) in the
// user's language; texts the catalogue does not know, such as a server's own words, are
// shown as they are.
QString shown(const std::string& english);

// The window's texts outside its classes (formatting helpers, tables) use this context.
struct Texts {
  Q_DECLARE_TR_FUNCTIONS(Texts)
};

}  // namespace brenvale::ui
