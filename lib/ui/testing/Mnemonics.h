// Test helper: the mnemonics of a window's captions, as the keyboard meets them.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

namespace uitest {

/// What keeps the window's labels and buttons from being reached by Alt and a key: a caption
/// without a mnemonic or with two, a key taken twice, a label whose key leads to no control.
/// Picture buttons (no text), word-wrapped labels (messages, not captions) and `skip` are
/// left out. `keys` receives the captions by key.
inline QStringList MnemonicProblems(QWidget* window, const QList<const QWidget*>& skip = {},
                                    QMap<QChar, QString>* keys = nullptr) {
  QStringList problems;
  QMap<QChar, QString> taken;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (skip.contains(w)) continue;
    QString text;
    const auto* label = qobject_cast<QLabel*>(w);
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      text = button->text();
    else if (label && !label->wordWrap())
      text = label->text();
    if (text.isEmpty()) continue;
    QList<QChar> marked;  // "&&" is a plain ampersand
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
      if (text[i] == u'&') {
        if (text[i + 1] != u'&') marked << text[i + 1].toLower();
        ++i;
      }
    if (marked.size() != 1) {
      problems << QStringLiteral("%1 mnemonics: %2").arg(marked.size()).arg(text);
      continue;
    }
    if (taken.contains(marked[0])) problems << QStringLiteral("clash: %1 and %2").arg(text, taken.value(marked[0]));
    taken.insert(marked[0], text);
    if (label && !label->buddy()) problems << QStringLiteral("label leads nowhere: %1").arg(text);
  }
  if (keys) *keys = taken;
  return problems;
}

}  // namespace uitest
