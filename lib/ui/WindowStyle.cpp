// The window font and button pictures.
#include "ui/WindowStyle.h"

#include <QAbstractButton>
#include <QApplication>

namespace ui {

QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QIcon ButtonIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  QIcon icon = QIcon::fromTheme(QString::fromLatin1(themeName));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(fallback);
  return icon;
}

void SetButtonIcon(QAbstractButton* button, const char* themeName, QStyle::StandardPixmap fallback) {
  button->setIcon(ButtonIcon(themeName, fallback));
}

}  // namespace ui
