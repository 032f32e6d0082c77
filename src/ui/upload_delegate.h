// Paints one upload row — the bold file name, the detail line and an "Actions"
// button — and turns clicks on the button and the space key into actionsRequested.
// No widget per row: the list stays smooth with many thousands of jobs.
#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <memory>

class QPushButton;

namespace brenvale::ui {

class UploadDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit UploadDelegate(QObject* parent = nullptr);
  ~UploadDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the "Actions" button sits in a row drawn in rect.
  QRect buttonRect(const QRect& rect) const;

 signals:
  void actionsRequested(const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  // Never shown: gives the painted buttons the look the style sheet gives buttons.
  std::unique_ptr<QPushButton> look_;
  QPersistentModelIndex pressed_;
};

}  // namespace brenvale::ui
