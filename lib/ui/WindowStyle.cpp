// The window font and button pictures.
#include "ui/WindowStyle.h"

#include "ui/SvgIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

namespace ui {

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
  const QString name = QString::fromLatin1(themeName);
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

void SetButtonIcon(QAbstractButton* button, const char* themeName, QStyle::StandardPixmap fallback) {
  button->setIcon(ButtonIcon(themeName, fallback));
  button->setProperty("iconName", QString::fromLatin1(themeName));
}

}  // namespace ui
