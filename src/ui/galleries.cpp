// The gallery button of the destination panel and the picker it opens.
#include "ui/galleries.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <chrono>
#include <optional>

#include "api/errors.h"
#include "ui/qt_text.h"
#include "ui/texts.h"
#include "ui/translation.h"

namespace brenvale::ui {

namespace {

// Shows a searchable, paged list of galleries in a dialog and reports the row the user settles on.
// Opening builds the widgets and loads the first page; typing restarts the search, and the button
// under the list fetches the next page or retries. A load runs in the background, and its answer
// comes back through applyAnswer, which merges the page into rows_ and lets showRows extend the
// model the delegate paints. The generation number ties an answer to the load that asked for it.
// Row positions in rows_ and the model must match, because a selection is translated by index.
constexpr auto kTypingPause = std::chrono::milliseconds(300);
// Carries the owner's name beside the title, so that paint can fetch both from the model.
constexpr int kOwnerRole = Qt::UserRole + 1;

// One gallery per row: its title in bold over its owner in the muted colour, each cut
// with an ellipsis to the row's width. Painted, so long listings need no widgets.
class GalleryRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The 12 pixels are the 6 above and 6 below that paint trims from the row. With a bold line of
  // 17 and a plain one of 16 the row is 45 high. Changing one place without the other cuts the
  // owner line or leaves a gap.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    QFont bold = option.font;
    bold.setBold(true);
    const int height = QFontMetrics(bold).height() + option.fontMetrics.height() + 12;
    return {200, height};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption fills in the title as well; without clearing it the style would draw it
    // underneath the two lines painted below.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QRect area = option.rect.adjusted(8, 6, -8, -6);
    QFont bold = option.font;
    bold.setBold(true);
    // Bold glyphs are wider, so the title is measured in the bold font; plain metrics would let it
    // run past the row's edge.
    const QFontMetrics boldMetrics(bold);
    const QString title = boldMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                 Qt::ElideRight, area.width());
    const QString owner = option.fontMetrics.elidedText(index.data(kOwnerRole).toString(),
                                                        Qt::ElideRight, area.width());

    painter->save();
    painter->setFont(bold);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(area.left(), area.top(), area.width(), boldMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), area.top() + boldMetrics.height(), area.width(),
                            option.fontMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, owner);
    painter->restore();
  }
};

}  // namespace

// ---- The picker ----

GalleryPicker::GalleryPicker(Host host, std::shared_ptr<api::Client> client, std::string token)
    : host_(std::move(host)), client_(std::move(client)), token_(std::move(token)) {}

// deleteLater, because the last reference can go while one of the dialog's own signals is still
// being handled. dialog_ is a QPointer and turns null if the parent window destroyed the dialog
// first.
GalleryPicker::~GalleryPicker() {
  if (cancel_) cancel_();
  if (dialog_) dialog_->deleteLater();
}

// closed_ is tested first, so a closed picker no longer calls back into its host.
bool GalleryPicker::current() const { return !closed_ && host_.usable(); }

// Needs a picker already owned by a shared_ptr, since the handlers take a weak reference through
// shared_from_this.
void GalleryPicker::build() {
  auto* dialog = new QDialog(host_.window.window);
  dialog_ = dialog;
  dialog_->setWindowTitle(Texts::tr("Choose gallery"));
  dialog_->resize(540, 420);

  search_ = new QLineEdit;
  search_->setPlaceholderText(Texts::tr("Search galleries"));
  search_->setAccessibleName(Texts::tr("Search galleries"));
  search_->setClearButtonEnabled(true);

  model_ = new QStandardItemModel(dialog);
  list_ = new QListView;
  list_->setAccessibleName(Texts::tr("Galleries"));
  list_->setModel(model_);
  // The view does not take ownership of a delegate, so the list is given as its parent.
  list_->setItemDelegate(new GalleryRowDelegate(list_));
  // Holds because sizeHint depends on the fonts and not on the row; the view may then measure one
  // row for all.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  status_ = new QLabel;
  status_->setObjectName("pickerStatus");
  status_->setWordWrap(true);
  more_ = new QPushButton(Texts::tr("Show more"));
  more_->setEnabled(false);

  auto* buttons = new QDialogButtonBox;
  auto* cancel = buttons->addButton(Texts::tr("Cancel"), QDialogButtonBox::RejectRole);
  choose_ = buttons->addButton(Texts::tr("Choose gallery"), QDialogButtonBox::AcceptRole);
  choose_->setProperty("importance", "high");
  choose_->setDefault(true);
  choose_->setEnabled(false);

  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(search_);
  layout->addWidget(list_, 1);
  auto* bottom = new QVBoxLayout;
  bottom->addWidget(status_);
  auto* moreRow = new QHBoxLayout;
  moreRow->addWidget(more_);
  moreRow->addStretch();
  bottom->addLayout(moreRow);
  layout->addLayout(bottom);
  layout->addWidget(buttons);

  // The handlers hold the picker only weakly: once the window let go of it, a late
  // signal finds nothing to act on.
  std::weak_ptr<GalleryPicker> weak = shared_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn] {
      if (auto self = weak.lock()) fn(*self);
    };
  };
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(choose_, &QPushButton::clicked, dialog,
                   with([](GalleryPicker& p) { p.apply(); }));
  QObject::connect(more_, &QPushButton::clicked, dialog,
                   with([](GalleryPicker& p) { p.load(p.replace_, false); }));
  QObject::connect(search_, &QLineEdit::textChanged, dialog,
                   with([](GalleryPicker& p) { p.load(true, true); }));
  // Must come after setModel, which gives the view a new selection model.
  QObject::connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, dialog,
                   with([](GalleryPicker& p) { p.selectionChanged(); }));
  // Closed by any means (Cancel, Escape, the title bar): forget the picker and its
  // request. A picker the window closed itself has been let go of already.
  QObject::connect(dialog, &QDialog::finished, dialog, with([](GalleryPicker& p) {
                     // dismissed() makes the panel drop its reference; this one keeps the picker
                     // alive for close() afterwards.
                     auto self = p.shared_from_this();
                     if (!p.closed_) p.host_.dismissed();
                     self->close();
                   }));
}

// Meant for one call per picker, as each call builds another dialog. The first load skips the
// typing pause.
void GalleryPicker::open() {
  build();
  dialog_->show();
  search_->setFocus();
  load(true, false);
}

// Raising the generation makes an answer already on its way fail the check in applyAnswer, even if
// cancelling came too late to stop it.
void GalleryPicker::close() {
  closed_ = true;
  ++generation_;
  if (cancel_) cancel_();
  cancel_ = nullptr;
  loading_ = false;
  if (dialog_ && dialog_->isVisible()) dialog_->hide();
}

void GalleryPicker::load(bool reset, bool debounce) {
  if (!current()) return;
  // A next page waits for the running request, while a new search replaces it.
  if (!reset && loading_) return;
  if (cancel_) cancel_();
  cancel_ = nullptr;
  const int64_t generation = ++generation_;
  if (reset) {
    replace_ = true;
    cursor_.clear();
    seen_.clear();
  }
  choose_->setEnabled(false);
  more_->setEnabled(false);
  loading_ = true;

  const std::string text = search_->text().toStdString();
  // The earlier request is already cancelled and its generation outdated, so no late answer can
  // overwrite this message. Show more stays disabled until the text changes.
  if (api::GallerySearchLength(text) > api::MaxGallerySearch) {
    loading_ = false;
    clearRows();
    status_->setText(
        Texts::tr("Use %1 characters or fewer.").arg(countText(api::MaxGallerySearch)));
    return;
  }
  status_->setText(Texts::tr("Loading galleries…"));

  const std::string search = api::TrimGallerySearch(text);
  const std::string cursor = cursor_;
  // The time limit starts before the typing pause, so with 30 seconds and a pause of 300 ms about
  // 29.7 seconds remain for the request.
  auto [ctx, cancel] = base::WithTimeout(host_.window.ctx, host_.pageLimit);
  cancel_ = cancel;
  std::weak_ptr<GalleryPicker> weak = shared_from_this();
  base::Clock* clock = host_.searchClock;
  // The background part works on copies and never touches the picker, whose fields belong to the
  // UI thread.
  host_.window.runThenApply(
      [clock, ctx = ctx, cancel = cancel, debounce, search, cursor, client = client_,
       token = token_]() -> std::optional<base::Result<api::GalleryPage>> {
        // Each keystroke cancels the wait of the one before, so only a pause sends.
        if (debounce && (clock->Sleep(ctx, kTypingPause) || ctx.Done())) {
          cancel();
          return std::nullopt;
        }
        auto answer = client->Galleries(ctx, token, search, cursor);
        cancel();
        return answer;
      },
      [weak, generation, cursor](std::optional<base::Result<api::GalleryPage>> answer) {
        if (!answer) return;
        if (auto self = weak.lock()) self->applyAnswer(generation, cursor, std::move(*answer));
      });
}

void GalleryPicker::applyAnswer(int64_t generation, const std::string& sentCursor,
                                base::Result<api::GalleryPage> answer) {
  // If opening was generation 1 and typing "a" and "ab" made 2 and 3, an answer carrying 2 is
  // dropped here and leaves loading_ to the newer request.
  if (!current() || generation != generation_) return;
  loading_ = false;
  cancel_ = nullptr;

  base::Error err = answer.ok() ? base::Error() : answer.error();
  // A service that hands out a cursor again would be paged forever.
  if (!err && !answer->IsDone &&
      (answer->ContinueCursor == sentCursor || seen_.count(answer->ContinueCursor) > 0)) {
    err = api::ErrResponse;
  }
  if (replace_) {
    clearRows();
    // Stays true after a failed first page, so Try again starts over. When a later page fails it
    // is already false: the rows remain and the retry sends the same cursor_.
    replace_ = static_cast<bool>(err);
  }
  if (err) {
    more_->setText(Texts::tr("Try again"));
    more_->setEnabled(true);
    status_->setText(
        err.Is(api::ErrUnauthorized)
            ? Texts::tr("Could not access galleries. Reconnect your account in Settings.")
            : Texts::tr("Could not load galleries. Try again."));
    return;
  }

  for (auto& gallery : answer->Page) {
    bool listed = false;
    // Pages may overlap if galleries change between requests. With 1 and 2 listed, a page of 2 and
    // 3 adds only 3, so an ID stays unique in rows_.
    for (const auto& row : rows_) listed = listed || row.ID == gallery.ID;
    if (!listed) rows_.push_back(std::move(gallery));
  }
  more_->setText(Texts::tr("Show more"));
  if (answer->IsDone) {
    cursor_.clear();
    more_->setEnabled(false);
  } else {
    cursor_ = answer->ContinueCursor;
    seen_.insert(cursor_);
    more_->setEnabled(true);
  }
  showRows();
  if (!rows_.empty()) {
    status_->setText({});
  } else {
    // A page can be empty without being the last one, so an empty list alone does not mean that
    // nothing was found.
    status_->setText(answer->IsDone ? Texts::tr("No galleries found.")
                                    : Texts::tr("Choose Show more to keep looking."));
  }
  // load disabled the button; a row selected before Show more is still selected and can be chosen
  // again.
  if (list_->selectionModel()->hasSelection()) choose_->setEnabled(true);
}

void GalleryPicker::showRows() {
  // Appends the rows the model does not show yet; the selection stays on its row.
  for (int i = model_->rowCount(); i < static_cast<int>(rows_.size()); ++i) {
    const auto& row = rows_[static_cast<size_t>(i)];
    const QString title = row.Name.empty() ? Texts::tr("Untitled gallery") : q(row.Name);
    auto* item = new QStandardItem(title);
    item->setData(q(row.OwnerName), kOwnerRole);
    // Painted text is not visible to screen readers, so title and owner are also given as one
    // string.
    item->setData(row.OwnerName.empty() ? title : title + ", " + q(row.OwnerName),
                  Qt::AccessibleTextRole);
    model_->appendRow(item);
  }
}

// Rows and model must be emptied together: showRows starts at the model's row count, so 20
// leftover rows would hide a new page of 5.
void GalleryPicker::clearRows() {
  list_->clearSelection();
  selected_.clear();
  rows_.clear();
  model_->clear();
}

void GalleryPicker::selectionChanged() {
  if (!current()) return;
  const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
  if (chosen.isEmpty()) {
    selected_.clear();
    choose_->setEnabled(false);
    return;
  }
  if (loading_) {
    // While a page loads, the rows may belong to the previous search. Clearing re-enters this
    // handler with an empty selection, which also forgets selected_ and disables the button.
    list_->clearSelection();
    return;
  }
  const int row = chosen.front().row();
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // The ID is kept rather than the row number, and apply looks it up again in rows_.
  selected_ = rows_[static_cast<size_t>(row)].ID;
  choose_->setEnabled(true);
}

void GalleryPicker::apply() {
  if (!current() || loading_ || selected_.empty()) return;
  const api::GalleryDestination* chosen = nullptr;
  for (const auto& row : rows_) {
    if (row.ID == selected_) chosen = &row;
  }
  if (!chosen) return;
  // A copy, because chosen points into rows_ and the callback should not depend on the picker's
  // own storage.
  const api::GalleryDestination gallery = *chosen;
  // The window lets go of the picker below; keep it alive to the end of this call.
  auto self = shared_from_this();

  host_.chosen(gallery);
}

}  // namespace brenvale::ui
