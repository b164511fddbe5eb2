// The window font and button pictures.
#include "ui/WindowStyle.h"

#include "ui/SvgIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIconEngine>
#include <QPixmap>

#include <optional>
#include <utility>

namespace ui {
namespace {

QIcon ChooseButtonIcon(const QString& name, QStyle::StandardPixmap fallback) {
  // Qt's style pictures stand in badly for several names (a blank page for "Paste", the
  // title bar's restore symbol for "Copy"), so our own set comes before them.
  if (QIcon::hasThemeIcon(name)) {
    const QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull()) return icon;
  }
  QIcon icon = OwnIcon(name);
  if (icon.isNull()) icon = QApplication::style()->standardIcon(fallback);
  return icon;
}

// Chooses the picture when it is first drawn rather than when the button is made: the first
// theme lookup reads the themes' index files, and a style picture loads every image format
// plugin, which together cost more than building the rest of a window before it can show.
// Sizes reach the engine in device pixels, so they go to the chosen icon at a ratio of 1.
class ChosenWhenDrawnIconEngine : public QIconEngine {
 public:
  ChosenWhenDrawnIconEngine(QString name, QStyle::StandardPixmap fallback)
      : name_(std::move(name)), fallback_(fallback) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Chosen().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Chosen().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
    return pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pixmap(size, mode, state).size();
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Chosen().availableSizes(mode, state);
  }
  QString iconName() override { return Chosen().name(); }
  // Never null without choosing: the style's picture is the last resort.
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("CsChosenWhenDrawnIconEngine"); }
  QIconEngine* clone() const override {
    auto* copy = new ChosenWhenDrawnIconEngine(name_, fallback_);
    copy->chosen_ = chosen_;
    return copy;
  }

 private:
  const QIcon& Chosen() {
    if (!chosen_) chosen_ = ChooseButtonIcon(name_, fallback_);
    return *chosen_;
  }

  QString name_;
  QStyle::StandardPixmap fallback_;
  std::optional<QIcon> chosen_;
};

}  // namespace

QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QFont FixedPitchFont() {
  // The desktop's monospace face where a platform theme names one; fontconfig's otherwise.
  // (QFontInfo::fixedPitch() is false for some monospace faces, so the widths decide.)
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(u'i') != metrics.horizontalAdvance(u'W')) font = QFont(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(WindowFont().pixelSize());
  return font;
}

QIcon OwnIcon(const QString& themeName) {
  return SvgIcon(QStringLiteral(":/ui/icons/") + themeName + QStringLiteral(".svg"));
}

QIcon ButtonIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon(new ChosenWhenDrawnIconEngine(QString::fromLatin1(themeName), fallback));
}

void SetButtonIcon(QAbstractButton* button, const char* themeName, QStyle::StandardPixmap fallback) {
  button->setIcon(ButtonIcon(themeName, fallback));
  button->setProperty("iconName", QString::fromLatin1(themeName));
}

}  // namespace ui
