/*
 * Builds the account line with its button and ties both to the account. Show fills them from a
 * snapshot, while a click runs act, which reads the account afresh, makes one call on it and then
 * calls acted_. The account is fetched through a function on each click, so the row holds no
 * reference that a change of account would leave behind.
 */
#include "ui/connection_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "account/texts.h"
#include "ui/panel.h"
#include "ui/translation.h"

namespace brenvale::ui {

ConnectionRow::ConnectionRow(std::function<account::Account&()> account,
                             std::function<void()> acted, QWidget* parent)
    : account_(std::move(account)), acted_(std::move(acted)) {
  widget_ = new QWidget(parent);
  auto* layout = new QHBoxLayout(widget_);
  layout->setContentsMargins(0, 0, 0, 0);
  line_ = mutedText(new QLabel(shown(account::kNotConnected), widget_));
  line_->setObjectName("account");
  line_->setWordWrap(true);
  button_ = new QPushButton(Texts::tr("Connect account"), widget_);
  button_->setObjectName("connect");
  button_->hide();
  QObject::connect(button_, &QPushButton::clicked, this, [this] { act(); });
  layout->addWidget(line_, 1);
  layout->addWidget(button_);
}

void ConnectionRow::Show(const account::Snapshot& now) {
  const account::Snapshot::LineParts line = now.Parts();
  line_->setText(shown(line.text) + QString::fromStdString(line.rest));
  // A link being opened cannot be cancelled; every other connection change can.
  button_->setText(now.Busy() ? Texts::tr("Cancel") : Texts::tr("Connect account"));
  button_->setEnabled(now.state != account::State::kOpening);
  // Signed in with nothing running, the row is the line alone; work that runs brings the button
  // back as "Cancel".
  button_->setVisible(!now.SignedIn() || now.Busy());
}

void ConnectionRow::act() {
  account::Account& account = account_();
  const account::Snapshot now = account.Now();
  if (now.Busy()) {
    account.Cancel();
  } else if (now.Ready()) {
    account.Disconnect();
  } else {
    account.Connect();
  }
  acted_();
}

}  // namespace brenvale::ui
