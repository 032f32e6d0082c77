/*
 * Draws each upload row by hand and makes the painted "Actions" button behave like a real one. A
 * single hidden QPushButton supplies the size and style, and buttonRect is the one source of the
 * button's place, shared by painting and hit testing. A press is remembered in pressed_, which
 * paint shows as a sunken button and the release turns into actionsRequested. Whether a row's
 * button works is asked of the model each time, so it can change between press and release.
 */
#include "ui/upload_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "ui/translation.h"
#include "ui/upload_list_model.h"

namespace brenvale::ui {

namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 7;
constexpr int kLineGap = 2;
QString actionsText() { return Texts::tr("Actions"); }

bool actionsEnabled(const QModelIndex& index) {
  return index.data(UploadListModel::ActionsEnabledRole).toBool();
}
}  // namespace

UploadDelegate::UploadDelegate(QObject* parent)
    : QStyledItemDelegate(parent), look_(std::make_unique<QPushButton>(actionsText())) {
  look_->setAttribute(Qt::WA_DontShowOnScreen);
}

// Defined here because the header only declares QPushButton, and unique_ptr needs the complete
// type to delete it.
UploadDelegate::~UploadDelegate() = default;

QRect UploadDelegate::buttonRect(const QRect& rect) const {
  // The size hint depends on the style sheet, which is applied when the widget is polished; a
  // widget that is never shown has to be polished explicitly.
  look_->ensurePolished();
  const QSize size = look_->sizeHint();
  // QRect::right() is the last pixel inside, hence the + 1. In a row covering 0 to 399 an 80 pixel
  // wide button starts at 310 and ends at 389, leaving the 10 pixels of padding.
  return {rect.right() - kPadX - size.width() + 1, rect.top() + (rect.height() - size.height()) / 2,
          size.width(), size.height()};
}

QSize UploadDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  QFont bold = option.font;
  bold.setBold(true);
  const int text = QFontMetrics(bold).height() + kLineGap + option.fontMetrics.height();
  look_->ensurePolished();
  // The taller of the two text lines and the button decides. Lines of 17 and 17 with the gap make
  // 36, so beside a 30 pixel button the row is 36 + 14 = 50 high. The index is not used, so rows
  // with the same font are equally high.
  const int height = std::max(text, look_->sizeHint().height()) + 2 * kPadY;
  return {look_->sizeHint().width() + 2 * kPadX + 120, height};
}

void UploadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  item.text.clear();
  const QWidget* view = option.widget;
  QStyle* style = view ? view->style() : QApplication::style();
  // Only the row's background is left to the style, including its selection and hover look; the
  // text is drawn below.
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, view);

  const QRect button = buttonRect(option.rect);
  // Padding is taken off on both sides: with the row at 0 and the button at 310 the text is 290
  // wide, from 10 to 299.
  const QRect text(option.rect.left() + kPadX, option.rect.top() + kPadY,
                   button.left() - kPadX - option.rect.left() - kPadX,
                   option.rect.height() - 2 * kPadY);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorGroup group =
      option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;

  QFont bold = option.font;
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  const QFontMetrics metrics(option.font);
  const int block = boldMetrics.height() + kLineGap + metrics.height();
  // Both lines are centred as one block, so a row made taller by its button keeps them together in
  // the middle.
  const QRect name(text.left(), text.top() + (text.height() - block) / 2, text.width(),
                   boldMetrics.height());
  const QRect detail(text.left(), name.bottom() + 1 + kLineGap, text.width(), metrics.height());

  painter->save();
  painter->setFont(bold);
  painter->setPen(
      option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(
      name, Qt::AlignLeft | Qt::AlignVCenter,
      boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));
  painter->setFont(option.font);
  painter->setPen(option.palette.color(
      group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
  painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter,
                    metrics.elidedText(index.data(UploadListModel::DetailRole).toString(),
                                       Qt::ElideRight, detail.width()));
  painter->restore();

  QStyleOptionButton actions;
  // The hidden button's own state says nothing about this row, so the palette and state it brings
  // are replaced below.
  actions.initFrom(look_.get());
  actions.rect = button;
  actions.text = actionsText();
  actions.palette = option.palette;
  actions.state = QStyle::State_None;
  if (!actionsEnabled(index)) {
    actions.palette.setCurrentColorGroup(QPalette::Disabled);
  } else {
    actions.state |= QStyle::State_Enabled;
    // pressed_ is a single index, so at most one row's button is drawn sunken.
    actions.state |=
        (pressed_.isValid() && pressed_ == index) ? QStyle::State_Sunken : QStyle::State_Raised;
  }
  look_->style()->drawControl(QStyle::CE_PushButton, &actions, painter, look_.get());
}

bool UploadDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick double click arrives as this event; without it the release that
    // follows would find no pressed row.
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton ||
          !buttonRect(option.rect).contains(mouse->position().toPoint())) {
        break;
      }
      if (actionsEnabled(index)) pressed_ = index;
      // A click on a disabled button is still consumed here, but leaves pressed_ alone.
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool wasPressed = pressed_.isValid() && pressed_ == index;
      // Cleared before the position is tested, so letting go beside the button cancels the click,
      // and before the signal, so its receivers find no press left. As a persistent index it
      // follows its row when others are inserted or removed, and turns invalid if that row goes.
      pressed_ = QPersistentModelIndex();
      if (!buttonRect(option.rect).contains(mouse->position().toPoint())) break;
      if (wasPressed && actionsEnabled(index)) emit actionsRequested(index);
      return true;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Return and Enter are not handled here; the window connects the list's activated signal to
      // the same action.
      if (key != Qt::Key_Space && key != Qt::Key_Select) break;
      if (actionsEnabled(index)) emit actionsRequested(index);
      return true;
    }
    default:
      break;
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace brenvale::ui
