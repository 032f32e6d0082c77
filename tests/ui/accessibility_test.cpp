// What a screen reader hears: every control the Tab key reaches in the main window,
// the actions dialog, Settings and the gallery picker has a name, a select is labelled
// by the text before it, upload rows give their file name and detail line, and Enter
// on a row opens its actions.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QTest>

#include "ui/service_fixture.h"
#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::VisibleWindow;
using testing::WaitUntil;

// The controls Tab stops at in window, in the order it reaches them.
std::vector<QWidget*> tabStops(QWidget* window) {
  std::vector<QWidget*> stops;
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (w->window() != window || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) stops.push_back(w);
  }
  return stops;
}

QString nameOf(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  return iface ? iface->text(QAccessible::Name) : QString();
}

// The text of the label that labels widget (a QLabel whose buddy it is), if any.
QString labelOf(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (!iface) return {};
  for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
    if (!other->text(QAccessible::Name).isEmpty()) return other->text(QAccessible::Name);
  }
  return {};
}

// Every tab stop of window as "name (class)", and the stops a screen reader could not
// tell apart: no name, or a select that only announces its current choice.
// Tab also goes top to bottom, and left to right along a row; misordered names the first
// pair that does not.
struct Stops {
  QStringList all;
  QStringList unnamed;
  QString misordered;
};
Stops checkStops(QWidget* window) {
  Stops out;
  QRect last;
  for (QWidget* w : tabStops(window)) {
    const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
    const bool sameRow = at.top() < last.bottom() && last.top() < at.bottom();
    if (out.misordered.isEmpty() && !last.isNull() &&
        (sameRow ? at.left() < last.left() : at.top() < last.top())) {
      out.misordered = out.all.last() + " before " + nameOf(w);
    }
    last = at;
    const QString name = nameOf(w);
    const QString described = name + " (" + w->metaObject()->className() + ")";
    out.all << described;
    if (name.trimmed().isEmpty()) out.unnamed << described;
    // On Linux a select's own name is its current choice; what it is for comes from
    // its label.
    if (qobject_cast<QComboBox*>(w) && labelOf(w).isEmpty()) out.unnamed << described + " no label";
  }
  return out;
}

class AccessibilityTest : public UploadFixture {
 protected:
  // An engine of another account: the rows stay as made and offer their actions.
  void idleEngine() { connectWith(EngineOf("acct-idle")); }
  void reloadAndWait() {
    window_->uploads().Reload();
    ASSERT_TRUE(WaitUntil([&] { return !window_->uploads().Loading(); }));
  }
};

TEST_F(AccessibilityTest, EveryTabStopIsNamedAndRowsReadAsFileAndDetail) {
  auto& w = connectedWindow();
  const std::string folder = photoFolder("shoot", 2);
  std::vector<journal::Candidate> candidates;
  for (const char* name : {"IMG_0000.jpg", "IMG_0001.jpg"}) {
    journal::Candidate c;
    c.Path = folder + "/" + name;
    c.Filename = name;
    c.Bytes = 2'500'000;
    candidates.push_back(c);
  }
  ASSERT_TRUE(store_
                  ->AcceptUploads(base::Context::Background(), candidates,
                                  {"gal-1", "", "Weddings"}, kAccount, origin())
                  .ok());
  auto all = jobs();
  all[1].State = journal::StateComplete;
  all[1].PhotoID = "ph-1";
  all[1].Message = "Ready";
  ASSERT_FALSE(store_->SaveUpload(base::Context::Background(), all[1]));
  idleEngine();
  w.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
  reloadAndWait();
  ASSERT_TRUE(WaitUntil([&] { return list()->isVisible(); }));

  const Stops stops = checkStops(w.window());
  EXPECT_TRUE(stops.unnamed.isEmpty()) << "unnamed: " << stops.unnamed.join(", ").toStdString()
                                       << "\nall: " << stops.all.join(", ").toStdString();
  EXPECT_EQ(stops.misordered.toStdString(), "");
  // The list is one of them: rows are reached by Tab, then the arrow keys.
  for (const char* expected : {"Choose photo (QPushButton)", "Choose folder (QPushButton)",
                               "Clear finished (QPushButton)", "Uploads (QListView)"}) {
    EXPECT_TRUE(stops.all.contains(expected))
        << expected << " in " << stops.all.join(", ").toStdString();
  }

  // Each row reads as its file name, then its detail line.
  QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(list());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->role(), QAccessible::List);
  ASSERT_EQ(listed->childCount(), 2);
  const struct {
    QString name;
    QString detail;
  } rows[] = {
      {"IMG_0000.jpg", "Weddings · 0.0 / 2.5 MB · Waiting to upload"},
      {"IMG_0001.jpg", "Weddings · 0.0 / 2.5 MB · Ready"},
  };
  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* row = listed->child(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name).toStdString(), rows[i].name.toStdString());
    EXPECT_EQ(row->text(QAccessible::Description).toStdString(), rows[i].detail.toStdString());
  }

  // Enter on a row opens its actions, whose buttons are all named as well.
  list()->setFocus();
  list()->setCurrentIndex(list()->model()->index(0, 0));
  QTest::keyClick(list(), Qt::Key_Return);
  QDialog* actions = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    actions = qobject_cast<QDialog*>(VisibleWindow("IMG_0000.jpg"));
    return actions != nullptr;
  }));
  const Stops dialogStops = checkStops(actions);
  EXPECT_TRUE(dialogStops.unnamed.isEmpty()) << dialogStops.unnamed.join(", ").toStdString();
  EXPECT_EQ(dialogStops.misordered.toStdString(), "");
  EXPECT_EQ(dialogStops.all, QStringList({"Pause (QPushButton)", "Retry (QPushButton)",
                                          "Cancel upload (QPushButton)", "Close (QPushButton)"}));
  actions->reject();
  ASSERT_TRUE(WaitUntil([&] { return !VisibleWindow("IMG_0000.jpg"); }));

  // A finished row has no actions: Enter leaves it be.
  list()->setCurrentIndex(list()->model()->index(1, 0));
  QTest::keyClick(list(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(VisibleWindow("IMG_0001.jpg"), nullptr);

  w.window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
  QTest::keyClick(w.window(), Qt::Key_Comma, Qt::ControlModifier);
  QWidget* settings = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (settings = VisibleWindow("Settings")) != nullptr; }));
  const Stops settingsStops = checkStops(settings);
  EXPECT_TRUE(settingsStops.unnamed.isEmpty()) << settingsStops.unnamed.join(", ").toStdString();
  EXPECT_EQ(settingsStops.misordered.toStdString(), "");
  EXPECT_TRUE(settingsStops.all.contains("Notify when uploads finish (QCheckBox)"))
      << settingsStops.all.join(", ").toStdString();
}

using PickerAccessibilityTest = testing::ServiceWindowTest;

TEST_F(PickerAccessibilityTest, GalleryPickerAndSceneSelectAreNamed) {
  const std::string kLong = "Harbour Wedding 2024, Ceremony and Party";
  testing::ScriptedService service;
  service.Pages({{"", testing::PageJson({testing::GalleryJson(
                          "g1", kLong, {{"s1", "Ceremony"}, {"s2", "Party"}})})}});
  Window& w = connectTo(service);
  QDialog* picker = openPicker();
  ASSERT_NE(picker, nullptr);
  pickerList()->setCurrentIndex(pickerList()->model()->index(0, 0));
  const Stops stops = checkStops(picker);
  EXPECT_TRUE(stops.unnamed.isEmpty()) << stops.unnamed.join(", ").toStdString();
  EXPECT_EQ(stops.misordered.toStdString(), "");
  for (const char* expected : {"Search galleries (QLineEdit)", "Galleries (QListView)"}) {
    EXPECT_TRUE(stops.all.contains(expected))
        << expected << " in " << stops.all.join(", ").toStdString();
  }

  chooseGallery(QString::fromStdString(kLong));
  ASSERT_TRUE(WaitUntil([&] { return scenes()->isEnabled(); }));
  // The select announces its choice as its name, and "Scene" through its label.
  EXPECT_EQ(nameOf(scenes()).toStdString(), "No scene");
  EXPECT_EQ(labelOf(scenes()).toStdString(), "Scene");
  // The button shows the gallery's name cut short; a screen reader hears all of it.
  EXPECT_NE(galleryButton()->text().toStdString(), kLong);
  EXPECT_EQ(nameOf(galleryButton()).toStdString(), kLong);
  const Stops main = checkStops(w.window());
  EXPECT_TRUE(main.unnamed.isEmpty()) << main.unnamed.join(", ").toStdString();
  EXPECT_EQ(main.misordered.toStdString(), "");
  EXPECT_TRUE(main.all.contains("No scene (QComboBox)")) << main.all.join(", ").toStdString();
}

}  // namespace
}  // namespace brenvale::ui
