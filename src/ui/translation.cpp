#include "ui/translation.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <array>

namespace brenvale::ui {
namespace {

// The contexts that the Qt-free packages and the program mark their texts with
// (BRENVALE_TEXT).
constexpr std::array<const char*, 4> kPackageContexts = {"account", "queue", "platform", "app"};

bool install(QCoreApplication& app, const QLocale& locale, const QString& name,
             const QString& folder) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(locale, name, QStringLiteral("_"), folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace

void InstallTranslations(QCoreApplication& app, const QLocale& locale) {
  const QLocale chosen =
      locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
  QLocale::setDefault(chosen);
  const QString ours = QStringLiteral(":/i18n");
  install(app, QLocale(QLocale::English), QStringLiteral("brenvale-uploader"), ours);
  if (chosen.language() == QLocale::English) return;
  // Qt's own words (the folder chooser, context menus of text fields) come from the
  // qt6-translations-l10n package when it is installed.
  install(app, chosen, QStringLiteral("qtbase"),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  install(app, chosen, QStringLiteral("brenvale-uploader"), ours);
}

QString shown(const std::string& english) {
  const QString source = QString::fromStdString(english);
  if (source.isEmpty()) return source;
  for (const char* context : kPackageContexts) {
    QString text = QCoreApplication::translate(context, english.c_str());
    if (text != source) return text;
  }
  return source;
}

}  // namespace brenvale::ui
