// The window's keyboard shortcuts: Ctrl+O and Ctrl+Shift+O choose photos as their
// buttons do (and only when the buttons may), Ctrl+, opens Settings.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QTest>

#include "ui/upload_fixture.h"

namespace brenvale::ui {
namespace {

using testing::UploadFixture;
using testing::WaitUntil;

class KeyboardTest : public UploadFixture {};

TEST_F(KeyboardTest, ShortcutsChoosePhotosAndOpenSettings) {
  auto& w = makeWindow();
  w.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
  photoChoice_ = std::vector<std::string>{photoFolder("one", 1) + "/IMG_0000.jpg"};
  folderChoice_ = photoFolder("three", 3);

  // Not connected: the buttons are off, and so are their shortcuts.
  QTest::keyClick(w.window(), Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(w.window(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(jobs().empty());

  connectWith(NoEngine());
  QTest::keyClick(w.window(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(statusReads("Added 1 photo."));
  QTest::keyClick(w.window(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(statusReads("Added 3 photos."));
  EXPECT_EQ(jobs().size(), 4u);

  QTest::keyClick(w.window(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(WaitUntil([&] {
    auto* dialog = w.window()->findChild<QDialog*>();
    return dialog && dialog->isVisible() && dialog->windowTitle() == "Settings";
  }));
}

}  // namespace
}  // namespace brenvale::ui
