// The rounded, tinted background behind the main window's destination controls, and
// muted text for low-importance labels.
#pragma once

#include <QLabel>
#include <QWidget>

namespace brenvale::ui {

class Panel : public QWidget {
 public:
  // content fills the panel without inset.
  explicit Panel(QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_;
};

// Draws label (a low-importance line) in the muted text colour; returns label.
QLabel* mutedText(QLabel* label);

}  // namespace brenvale::ui
