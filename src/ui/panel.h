// The rounded, tinted background behind the main window's destination controls, and
// muted text for low-importance labels.
#pragma once

#include <QLabel>
#include <QWidget>

namespace brenvale::ui {

class Panel : public QWidget {
 public:
  // content fills the panel without inset; the panel is at least as large as content
  // needs. Without content the panel makes an empty one for the caller to fill: made
  // with the panel as its parent, it and its children are styled once, not again when
  // the panel takes them.
  explicit Panel(QWidget* content, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 protected:
  // Fills the rounded rectangle with the panel colour of the variant shown now, so a
  // change between light and dark shows at the next repaint.
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_;
};

// Draws label (a low-importance line) in the theme's placeholder colour, which reads
// better than the paler disabled colour, and keeps it so when the application's palette
// changes; returns label.
QLabel* mutedText(QLabel* label);

}  // namespace brenvale::ui
