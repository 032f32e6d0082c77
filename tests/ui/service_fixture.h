// A main window connected to a scripted service through its saved token, with helpers
// that drive the gallery picker the way a user does.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "api/fakes.h"
#include "ui/galleries.h"
#include "ui/scripted_service.h"
#include "ui/ui_fixture.h"
#include "ui/window_fixture.h"

namespace brenvale::testing {

class ServiceWindowTest : public WindowFixture {
 protected:
  // A window whose saved token the service confirms; returns once it shows the account.
  ui::Window& connectTo(ScriptedService& service) {
    connection_ = connection(service.origin());
    (void)credentials()->Save(service.origin(), ScriptedService::Token());
    service.beforeStop = [this] {
      window_.reset();
      connection_.reset();
    };
    ui::Window& w = make();
    w.ConfigureConnection(connection_);
    w.Start();
    EXPECT_TRUE(WaitUntil([&] { return shows("Connected to Ana"); }));
    return w;
  }

  api::testing::MemoryCredentials* credentials() const {
    return static_cast<api::testing::MemoryCredentials*>(connection_->Credentials.get());
  }

  QPushButton* galleryButton() const {
    return window_->window()->findChild<QPushButton*>("galleryButton");
  }
  QComboBox* scenes() const { return window_->window()->findChild<QComboBox*>(); }
  QStringList sceneItems() const {
    QStringList items;
    for (int i = 0; i < scenes()->count(); ++i) items << scenes()->itemText(i);
    return items;
  }

  // Opens the picker with the gallery button and waits for its first answer.
  QDialog* openPicker() {
    galleryButton()->click();
    EXPECT_TRUE(window_->galleryPicker() != nullptr);
    if (!window_->galleryPicker()) return nullptr;
    QDialog* dialog = window_->galleryPicker()->dialog();
    EXPECT_TRUE(WaitUntil([&] { return !pickerLoading(); }));
    return dialog;
  }
  bool pickerLoading() const {
    return window_->galleryPicker() && window_->galleryPicker()->loading();
  }
  QDialog* picker() const {
    return window_->galleryPicker() ? window_->galleryPicker()->dialog() : nullptr;
  }
  QListView* pickerList() const { return picker()->findChild<QListView*>(); }
  QLineEdit* pickerSearch() const { return picker()->findChild<QLineEdit*>(); }
  QString pickerStatus() const { return picker()->findChild<QLabel*>("pickerStatus")->text(); }
  QStringList pickerRows() const {
    QStringList rows;
    auto* model = pickerList()->model();
    for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
    return rows;
  }
  QAbstractButton* pickerButton(const QString& text) const { return FindButton(picker(), text); }

  // Chooses the picker's row with the given title.
  void chooseGallery(const QString& title) {
    const int row = static_cast<int>(pickerRows().indexOf(title));
    ASSERT_GE(row, 0) << title.toStdString();
    pickerList()->setCurrentIndex(pickerList()->model()->index(row, 0));
    ASSERT_TRUE(pickerButton("Choose gallery")->isEnabled());
    pickerButton("Choose gallery")->click();
  }

  std::shared_ptr<api::Connection> connection_;
};

}  // namespace brenvale::testing
