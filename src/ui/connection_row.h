// The account line and its button at the foot of the window: what the account says of
// its connection, and "Connect account" or "Cancel" for the connection work that runs.
#pragma once

#include <QObject>
#include <functional>

#include "account/account.h"

class QLabel;
class QPushButton;
class QWidget;

namespace brenvale::ui {

class ConnectionRow : public QObject {
 public:
  // account: the window's account now. acted: the button started or cancelled work.
  ConnectionRow(std::function<account::Account&()> account, std::function<void()> acted,
                QWidget* parent = nullptr);

  // The row's widget, made once in parent.
  QWidget* widget() const { return widget_; }
  // Shows the account as now.
  void Show(const account::Snapshot& now);

 private:
  void act();

  std::function<account::Account&()> account_;
  std::function<void()> acted_;
  QWidget* widget_ = nullptr;
  QLabel* line_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace brenvale::ui
