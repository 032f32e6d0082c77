/*
 * Hands out standard icons that hold only the request, and asks Fusion for the real icon when a
 * picture, size or name is first wanted. Style::standardIcon wraps the request in an engine; the
 * engine's overrides go through decoded(), which calls back into Style::decodedIcon once and keeps
 * the answer.
 */
#include "brand/style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <memory>
#include <optional>

namespace brenvale::brand {

namespace {

// Stands for a standard icon until the icon's pictures are first needed, then answers
// with Fusion's icon for the same widget and options.
class DeferredIconEngine final : public QIconEngine {
 public:
  DeferredIconEngine(const Style* style, QStyle::StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget)
      : style_(style), which_(which), widget_(widget) {
    // Copied because the icon may be drawn long after the caller's option has gone.
    if (option) option_ = std::make_shared<QStyleOption>(*option);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return decoded().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return decoded().pixmap(size, scale, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return decoded().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return decoded().availableSizes(mode, state);
  }
  QString iconName() override { return decoded().name(); }
  bool isNull() override { return decoded().isNull(); }
  QString key() const override { return QStringLiteral("brenvale-deferred-standard-icon"); }
  // A copy shares the option and takes along the icon if it is already decoded; otherwise each
  // copy decodes for itself.
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

 private:
  const QIcon& decoded() {
    // The optional tells "not asked yet" from an empty icon, so an empty answer is kept too and
    // not asked for again.
    if (!icon_) {
      // A widget that has gone since leaves the icon as it would be for no widget.
      icon_ = style_ ? style_->decodedIcon(which_, option_.get(), widget_.data()) : QIcon();
    }
    return *icon_;
  }

  // QPointer turns null when its object is destroyed, so an icon may outlive both the style and
  // the widget.
  QPointer<const Style> style_;
  QStyle::StandardPixmap which_;
  std::shared_ptr<const QStyleOption> option_;
  QPointer<const QWidget> widget_;
  std::optional<QIcon> icon_;
};

}  // namespace

Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon Style::standardIcon(StandardPixmap icon, const QStyleOption* option,
                          const QWidget* widget) const {
  return QIcon(new DeferredIconEngine(this, icon, option, widget));
}

QIcon Style::decodedIcon(StandardPixmap icon, const QStyleOption* option,
                         const QWidget* widget) const {
  // Named with its class to bypass the override above, which would only return another deferred
  // icon and make decoded() call itself without end.
  return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace brenvale::brand
