// The window in German: the catalogue's texts, counts and sizes in the locale's digits,
// job messages stored in English shown translated, and dialogs whose longer words still
// fit. Screenshots of the German window in both variants go with the others.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTranslator>

#include <memory>

#include "account/snapshot.h"
#include "brand/theme.h"
#include "platform/platform_text.h"
#include "queue/messages.h"
#include "support/jpeg.h"
#include "ui/batch_meter.h"
#include "ui/connection_row.h"
#include "ui/elided_label.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/upload_delegate.h"
#include "ui/upload_fixture.h"
#include "ui/upload_list_model.h"

namespace brenvale::ui {
namespace {

using testing::FindButton;
using testing::WaitUntil;

// The application speaks locale's language while this lives; American English after.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const QLocale& locale) {
    EXPECT_TRUE(translator_.load(locale, "brenvale-uploader", "_", ":/i18n"))
        << locale.name().toStdString();
    QCoreApplication::installTranslator(&translator_);
    QLocale::setDefault(locale);
  }
  ~ScopedLanguage() {
    QCoreApplication::removeTranslator(&translator_);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

 private:
  QTranslator translator_;
};

const QLocale kGerman(QLocale::German, QLocale::Germany);

journal::ListedJob row(const std::string& message, int64_t uploaded) {
  journal::Job job;
  job.Candidate.Filename = "IMG_1.jpg";
  job.Candidate.Bytes = 20'000'000;
  job.Destination = {"gal-1", "sec-1", "Hochzeiten / Trauung"};
  job.State = journal::StateUploading;
  job.Message = message;
  job.Parts = {{1, uploaded}};
  return journal::ListedJob::From(std::move(job));
}

// The account line at the window's foot for an account in state, named or paired by
// detail.
QString accountLine(account::State state, const std::string& detail) {
  ConnectionRow row([]() -> account::Account& { std::abort(); }, [] {});
  std::unique_ptr<QWidget> widget(row.widget());
  account::Snapshot now;
  now.state = state;
  (state == account::State::kPairing ? now.pairingCode : now.accountName) = detail;
  row.Show(now);
  return widget->findChild<QLabel*>("account")->text();
}

TEST(LanguageTest, GermanTextsCountsAndSizes) {
  {
    ScopedLanguage german(kGerman);
    const struct {
      QString text;
      const char* want;
    } cases[] = {
        {photosText(1), "1 Foto"},
        {photosText(1234), "1.234 Fotos"},
        {countText(1234567), "1.234.567"},
        {handedOverItems(3, 1), "3 Fotos und 1 Ordner"},
        {intakeSummaryText(1, {3, 1, 2}),
         "1 Foto hinzugefügt. 2 bereits hinzugefügt. 1 andere Datei übersprungen. 2 nicht "
         "lesbar."},
        {intakeSummaryText(0, {0, 0, 0, 2}),
         "0 Fotos hinzugefügt. 2 haben Namen, die kein gültiger Text sind. Benennen Sie die "
         "Dateien um und fügen Sie sie dann erneut hinzu."},
        {uploadDetail(row("", 16'800'000)),
         "Hochzeiten / Trauung · 16,8 / 20,0 MB · Wartet auf Upload"},
        // Sizes keep their digits together, as in English.
        {progressLine(12'400'000, 5'000'000'000, 9'800'000),
         "12,4 von 5000,0 MB · 9,8 MB/s · etwa 8 Minuten übrig"},
        {batchEndText({28, 2, "Hochzeiten"}),
         "28 Fotos hochgeladen. 2 brauchen Ihre Aufmerksamkeit."},
        {batchEndText({1, 0, "Hochzeiten"}), "1 Foto in „Hochzeiten“ hochgeladen."},
        // Job messages are stored in English and shown in the user's language; the
        // service's own words are shown as they came.
        {uploadDetail(row(queue::MessageInterrupted, 0)),
         "Hochzeiten / Trauung · 0,0 / 20,0 MB · Verbindung unterbrochen. Wird automatisch "
         "wiederholt."},
        {shown("This file is not a photo the service accepts."),
         "This file is not a photo the service accepts."},
        {accountLine(account::State::kConnected, "Hale & Rowan Studio"),
         "Verbunden mit Hale & Rowan Studio"},
        {accountLine(account::State::kPairing, "K7Q-2MX"),
         "Bestätigen Sie dieses Gerät in Ihrem Browser · Code K7Q-2MX"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text.toStdString(), c.want);
  }
  // Back in English, the same functions write exactly the English texts.
  EXPECT_EQ(photosText(1234).toStdString(), "1,234 photos");
  EXPECT_EQ(uploadDetail(row(queue::MessageInterrupted, 0)).toStdString(),
            "Hochzeiten / Trauung · 0.0 / 20.0 MB · Connection interrupted. Retrying "
            "automatically.");
}

// Buttons, check boxes and one-line labels under root whose text needs more room than
// they have: German words are long.
std::vector<std::string> clippedTexts(QWidget* root) {
  std::vector<std::string> clipped;
  for (auto* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && !button->text().isEmpty() &&
        button->width() < button->sizeHint().width()) {
      clipped.push_back(button->text().toStdString());
    }
  }
  for (auto* label : root->findChildren<QLabel*>()) {
    // Elided labels shorten on purpose.
    if (!label->isVisible() || label->text().isEmpty() || dynamic_cast<ElidedLabel*>(label)) {
      continue;
    }
    // A wrapped label needs the height of its lines; a one-line label, its text's width.
    const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                        : label->fontMetrics().horizontalAdvance(label->text()) <=
                                              label->contentsRect().width();
    if (!fits) clipped.push_back(label->text().toStdString());
  }
  return clipped;
}

class LanguageWindowTest : public testing::UploadFixture {
 protected:
  QDialog* openFromMenu(const char* action, const QString& title) {
    window_->window()->findChild<QAction*>(action)->trigger();
    for (auto* dialog : window_->window()->findChildren<QDialog*>()) {
      if (dialog->windowTitle() == title && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }
  // Both variants of widget, as "<name>_light" and "<name>_dark".
  static void screenshots(QWidget* widget, const std::string& name) {
    testing::SaveScreenshot(widget, name + "_light");
    brand::ApplyTheme(*qApp, brand::DarkDesktopPalette());
    testing::SaveScreenshot(widget, name + "_dark");
    brand::ApplyTheme(*qApp, QApplication::style()->standardPalette());
  }
};

TEST_F(LanguageWindowTest, TheWindowAndItsDialogsSpeakGermanWithNothingClipped) {
  ScopedLanguage german(kGerman);
  auto& w = makeWindow();
  w.Show();
  connectWith(NoEngine(), kNoGallery);
  ASSERT_TRUE(FindButton(w.window(), "Galerie wählen"));
  EXPECT_EQ(clippedTexts(w.window()), std::vector<std::string>());
  EXPECT_EQ(named("empty")->text(), "Wählen Sie eine Galerie, um Fotos hinzuzufügen.");

  connectWith(NoEngine());
  folderChoice_ = photoFolder("Trauung", 1234);
  // The rows in view get the sizes of real photos, for the screenshots.
  for (int i = 0; i < 8; ++i) {
    dir_.WriteFile("Trauung/IMG_000" + std::to_string(i) + ".jpg",
                   testing::MakeJpeg(4'200'000 + 1'730'000 * static_cast<size_t>(i),
                                     static_cast<uint32_t>(i + 1)));
  }
  QAbstractButton* chooseFolder = FindButton(w.window(), "Ordner wählen");
  ASSERT_TRUE(chooseFolder);
  chooseFolder->click();
  EXPECT_TRUE(statusReads("1.234 Fotos hinzugefügt."));
  EXPECT_TRUE(WaitUntil([&] { return named("count")->text() == "0 von 1.234 Fotos fertig"; }));
  EXPECT_TRUE(named("account")->text().startsWith("Verbunden mit "));
  for (const char* button : {"Foto wählen", "Fertige entfernen"}) {
    EXPECT_TRUE(FindButton(w.window(), button)) << button;
  }
  const auto rowDetail = [&] {
    return list()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString();
  };
  EXPECT_TRUE(rowDetail().endsWith(" MB · Wartet auf Upload")) << rowDetail().toStdString();
  EXPECT_EQ(clippedTexts(w.window()), std::vector<std::string>());
  screenshots(w.window(), "german_window");

  // An engine (of another account, so the rows stay as they are) gives the rows actions.
  connectWith(EngineOf("acct-idle"));
  EXPECT_TRUE(WaitUntil([&] {
    return list()->model()->index(0, 0).data(UploadListModel::ActionsEnabledRole).toBool();
  }));
  const QModelIndex first = list()->model()->index(0, 0);
  auto* delegate = static_cast<UploadDelegate*>(list()->itemDelegate());
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    delegate->buttonRect(list()->visualRect(first)).center());
  QDialog* actions = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    actions = qobject_cast<QDialog*>(testing::VisibleWindow(first.data().toString()));
    return actions != nullptr;
  }));
  for (const char* button : {"Pausieren", "Wiederholen", "Upload abbrechen", "Schließen"}) {
    EXPECT_TRUE(FindButton(actions, button)) << button;
  }
  EXPECT_EQ(clippedTexts(actions), std::vector<std::string>());
  screenshots(actions, "german_upload_actions");
  actions->close();

  QDialog* settings = openFromMenu("settingsAction", "Einstellungen");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(FindButton(settings, "Konto trennen"));
  EXPECT_EQ(clippedTexts(settings), std::vector<std::string>());
  screenshots(settings, "german_settings");
  settings->close();

  QDialog* network = openFromMenu("networkAction", "Netzwerk");
  ASSERT_TRUE(network);
  EXPECT_EQ(clippedTexts(network), std::vector<std::string>());
  screenshots(network, "german_network");
  network->close();

  QDialog* watch = openFromMenu("watchFoldersAction", "Überwachte Ordner");
  ASSERT_TRUE(watch);
  EXPECT_TRUE(testing::ShowsLabel(watch,
                                  "Fotos, die in diese Ordner oder ihre Unterordner "
                                  "gespeichert werden, werden von selbst hochgeladen."));
  EXPECT_EQ(clippedTexts(watch), std::vector<std::string>());
  screenshots(watch, "german_watch_folders");
  watch->close();
}

// A note that wraps to more lines than the dialog's designed height has room for makes
// the dialog taller instead of being cut off.
TEST_F(LanguageWindowTest, ALongNoteMakesTheSettingsTallerInsteadOfBeingCutOff) {
  makeWindow().Show();  // start at login is not available here: its note shows
  QDialog* settings = openFromMenu("settingsAction", "Settings");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(testing::ShowsLabel(
      settings, QString::fromUtf8(platform::Text(platform::PlatformText::kLoginNeedsInstall))));
  EXPECT_EQ(clippedTexts(settings), std::vector<std::string>());
  EXPECT_EQ(settings->width(), 420);
}

}  // namespace
}  // namespace brenvale::ui
