// Placeholder until the panel lands.
#include "ui/panel.h"

#include <QPainter>
#include <QVBoxLayout>

#include "brand/theme.h"

namespace brenvale::ui {

Panel::Panel(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(brand::PanelColor(brand::CurrentVariant()));
  painter.drawRoundedRect(rect(), 5, 5);
}

QLabel* mutedText(QLabel* label) { return label; }

}  // namespace brenvale::ui
