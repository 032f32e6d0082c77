/*
 * Paints a rounded panel behind its content and keeps chosen labels in a muted colour. mutedText()
 * attaches a MutedText object to the label as child and event filter; it recolours the label at
 * once and again after palette events, and is deleted with the label.
 */
#include "ui/panel.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "brand/theme.h"

namespace brenvale::ui {

Panel::Panel(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (!content_) content_ = new QWidget(this);
  layout->addWidget(content_);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without a pen no outline is drawn around the fill.
  painter.setPen(Qt::NoPen);
  painter.setBrush(brand::PanelColor(brand::CurrentVariant()));
  const qreal radius = *brand::Size(brand::SizeRole::CardRadius);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

namespace {

// Keeps a muted label's text in the application's current placeholder colour.
class MutedText : public QObject {
 public:
  explicit MutedText(QLabel* label) : QObject(label), label_(label) {
    label->installEventFilter(this);
    apply();
  }

  // The filter is found among the label's children, so a second mutedText() call on the same label
  // adds none.
  static bool on(QLabel* label) {
    for (QObject* child : label->children()) {
      if (dynamic_cast<MutedText*>(child) != nullptr) return true;
    }
    return false;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Also fires for the label's own setPalette below; apply() then finds nothing to do.
    if (event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::PaletteChange) {
      apply();
    }
    // The label still has to handle the event itself.
    return false;
  }

 private:
  void apply() {
    const QColor muted = QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText);
    QPalette palette = label_->palette();
    bool changed = false;
    // All three groups get the active colour, so the text looks the same in an inactive window or
    // a disabled label.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      if (palette.color(group, QPalette::WindowText) == muted) continue;
      palette.setColor(group, QPalette::WindowText, muted);
      changed = true;
    }
    if (changed) label_->setPalette(palette);
  }

  QLabel* label_;
};

}  // namespace

QLabel* mutedText(QLabel* label) {
  if (!MutedText::on(label)) new MutedText(label);
  return label;
}

}  // namespace brenvale::ui
