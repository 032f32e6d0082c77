#include "ui/translation.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <array>
#include <string_view>

#include "account/texts.h"

namespace brenvale::ui {
namespace {

// The contexts that the Qt-free packages and the program mark their texts with
// (BRENVALE_TEXT).
constexpr std::array<const char*, 4> kPackageContexts = {"account", "queue", "platform", "app"};

// Account texts that end in a name or a code: the start is translated, the rest is kept.
constexpr std::array<std::string_view, 2> kLeadingTexts = {account::kApproveInBrowser,
                                                           account::kConnectedTo};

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

QString lookUp(const char* english) {
  for (const char* context : kPackageContexts) {
    QString text = QCoreApplication::translate(context, english);
    if (text != QLatin1String(english)) return text;
  }
  return QString::fromUtf8(english);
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
  if (english.empty()) return {};
  for (std::string_view leading : kLeadingTexts) {
    if (english.size() > leading.size() && english.compare(0, leading.size(), leading) == 0) {
      return lookUp(std::string(leading).c_str()) +
             QString::fromStdString(english.substr(leading.size()));
    }
  }
  return lookUp(english.c_str());
}

}  // namespace brenvale::ui
