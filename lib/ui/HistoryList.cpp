// History list with menu and string-list mirrors (see HistoryList.h).
#include "ui/HistoryList.h"

#include "settings/IniFile.h"
#include "ui/HandlerGuard.h"
#include "util/Errors.h"
#include "util/StringUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace ui {
namespace {

std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

bool SameText(const QString& a, const QString& b) { return util::SameTextNoCase(View(a), View(b)); }

QString HistoryKey(int i) { return QStringLiteral("History%1").arg(i); }

// Actions are removed from their menu at once but deleted later: the one being removed may be
// the very item whose click handler is running.
void DiscardAction(QMenu* menu, QAction* action) {
  menu->removeAction(action);
  if (QActionGroup* group = action->actionGroup()) group->removeAction(action);
  action->deleteLater();
}

}  // namespace

THistoryList::THistoryList(QObject* parent) : QObject(parent) {
  FGroup = new QActionGroup(this);
  FGroup2 = new QActionGroup(this);
}

THistoryList::~THistoryList() { RemoveMenuItems(); }

int THistoryList::IndexOf(const QString& s) const {
  for (int i = 0; i < FStrings.size(); ++i)
    if (SameText(FStrings[i], s)) return i;
  return -1;
}

void THistoryList::Append(const QString& s, const QVariant& object) {
  FStrings.append(s);
  FObjects.append(object);
}

void THistoryList::Clear() {
  FStrings.clear();
  FObjects.clear();
}

void THistoryList::SetMaxLen(int value) {
  if (value < 1 || value > 100) return;
  const bool cut = FStrings.size() > value;
  if (cut) RemoveMenuItems();
  FMaxLen = value;
  while (FStrings.size() > FMaxLen) {
    FStrings.removeLast();
    FObjects.removeLast();
  }
  if (cut) {
    BuildMenuItems();
    RemoveListItems();
    AppendListItems();
  }
}

void THistoryList::SetMenu(QMenu* menu) {
  if (FMenu) RemoveMenuItems();
  FMenu = menu;
  SeparatorCount = 0;
  MenuSizeBefore = menu ? menu->actions().size() : 0;
  BuildMenuItems();
}

void THistoryList::SetStrList(QStringList* list) {
  if (FList) RemoveListItems();
  FList = list;
  ListSizeBefore = list ? list->size() : 0;
  AppendListItems();
}

void THistoryList::InsertAtTop(const QString& s, const QVariant& object) {
  if (s.isEmpty()) return;
  const int found = IndexOf(s);
  RemoveMenuItems();
  if (found >= 0) {
    FStrings.removeAt(found);
    FObjects.removeAt(found);
  }
  FStrings.insert(0, s);
  FObjects.insert(0, object);
  if (FStrings.size() > FMaxLen) {
    FStrings.removeLast();
    FObjects.removeLast();
  }
  BuildMenuItems();
  RemoveListItems();
  AppendListItems();
}

void THistoryList::AddString(const QString& s) { InsertAtTop(s, QVariant()); }

void THistoryList::AddStringObject(const QString& s, const QVariant& object) { InsertAtTop(s, object); }

void THistoryList::RemString(const QString& s) {
  const int found = IndexOf(s);
  RemoveMenuItems();
  if (found >= 0) {
    FStrings.removeAt(found);
    FObjects.removeAt(found);
  }
  BuildMenuItems();
  RemoveListItems();
  AppendListItems();
}

void THistoryList::ClearAll() {
  RemoveMenuItems();
  RemoveListItems();
  Clear();
}

bool THistoryList::SelectMenuItem(const QString& s) {
  const int index = IndexOf(s);
  if (index < 0) return false;
  if (FMenu) {
    const QList<QAction*> items = FMenu->actions();
    const int at = MenuSizeBefore + SeparatorCount + index;
    if (at < items.size()) {
      items[at]->setCheckable(true);
      items[at]->setChecked(true);
    }
  }
  return true;
}

void THistoryList::RemoveMenuItems() {
  FCheckedItem.clear();
  if (FMenu) {
    QList<QAction*> items = FMenu->actions();
    while (items.size() > MenuSizeBefore) {
      QAction* last = items.takeLast();
      // The entry text travels with the item, so the mark is found again even when the list
      // changed since the items were built (loading or assigning leaves the menu as it is).
      if (last->isChecked()) FCheckedItem = last->data().toString();
      DiscardAction(FMenu, last);
    }
  }
  if (FMenu2) {
    QList<QAction*> items = FMenu2->actions();
    while (!items.isEmpty()) DiscardAction(FMenu2, items.takeLast());
  }
}

QAction* THistoryList::NewMirroredItem(QMenu* owner, QActionGroup* group) {
  auto* item = new QAction(owner);
  if (FRadioMenu) {
    item->setCheckable(true);
    group->addAction(item);
  }
  // The click runs through the handler guard: an error of MenuItemClick or of the caller's
  // handlers is shown in the error box instead of crossing Qt's signal machinery.
  connect(item, &QAction::triggered, this, [this, item, owner] {
    QWidget* parent = owner->parentWidget() != nullptr ? owner->parentWidget()->window() : nullptr;
    RunGuarded(parent, [this, item] { MenuItemClick(item); });
  });
  return item;
}

void THistoryList::BuildMenuItems() {
  if (!FMenu) return;
  if (MenuSizeBefore > 0) {
    FMenu->addSeparator();
    SeparatorCount = 1;
  }
  FGroup->setExclusive(FRadioMenu);
  for (int i = 0; i < FStrings.size(); ++i) {
    // "%1x %s": the position from 1 in upper-case hexadecimal, then the entry. A literal "&"
    // of the entry is doubled so that the menu shows it instead of making it a shortcut.
    QString caption = QString::number(i + 1, 16).toUpper() + u' ' +
                      QString(FStrings[i]).replace(QStringLiteral("&"), QStringLiteral("&&"));
    QAction* item = NewMirroredItem(FMenu, FGroup);
    item->setText(caption);
    item->setData(FStrings[i]);
    if (FRadioMenu && FStrings[i] == FCheckedItem) item->setChecked(true);
    FMenu->addAction(item);
  }
  if (FMenu2) {
    const QList<QAction*> old = FMenu2->actions();
    for (QAction* a : old) DiscardAction(FMenu2, a);
    FGroup2->setExclusive(FRadioMenu);
    const QList<QAction*> items = FMenu->actions();
    for (int i = MenuSizeBefore; i < items.size(); ++i) {
      const QAction* source = items[i];
      QAction* copy;
      if (source->isSeparator()) {
        copy = new QAction(FMenu2);
        copy->setSeparator(true);
      } else {
        copy = NewMirroredItem(FMenu2, FGroup2);
        copy->setCheckable(source->isCheckable());
        copy->setChecked(source->isChecked());
      }
      copy->setText(source->text());
      copy->setData(source->data());
      copy->setShortcut(source->shortcut());
      copy->setEnabled(source->isEnabled());
      copy->setVisible(source->isVisible());
      copy->setToolTip(source->toolTip());
      copy->setStatusTip(source->statusTip());
      FMenu2->addAction(copy);
    }
  }
}

void THistoryList::RemoveListItems() {
  if (!FList) return;
  while (FList->size() > ListSizeBefore) FList->removeLast();
}

void THistoryList::AppendListItems() {
  if (!FList) return;
  FList->append(FStrings);
}

void THistoryList::MenuItemClick(QObject* sender) {
  auto* item = qobject_cast<QAction*>(sender);
  if (item == nullptr) return;
  item->setCheckable(true);
  item->setChecked(true);
  QString number = item->text();
  const qsizetype blank = number.indexOf(u' ');
  if (blank >= 0) number.truncate(blank);
  const qsizetype amp = number.indexOf(u'&');
  if (amp >= 0) number.remove(amp, 1);
  bool ok = false;
  const int n = number.toInt(&ok, 16);
  // The captions built here always start with a number; anything else is a conversion error.
  if (!ok) throw util::AppError(u"'" + number.toStdU16String() + u"' is not a valid integer value");
  // An entry that is gone since the menu was built (loading and assigning leave the menu as
  // it is) reports nothing rather than the wrong entry.
  if (n <= 0 || n > FStrings.size()) return;
  if (FOnAutoItemClick)
    FOnAutoItemClick(FMenu, FStrings[n - 1]);
  else if (FOnAutoItemClickIndex)
    FOnAutoItemClickIndex(FMenu, n - 1);
}

void THistoryList::SaveToIni(const QString& iniName, const QString& iniSection, bool erase) const {
  settings::IniBatch ini(View(iniName));
  SaveToIni(ini, iniSection, erase);
  ini.Commit();
}

void THistoryList::SaveToIni(settings::IniBatch& ini, const QString& iniSection, bool erase) const {
  if (erase) ini.EraseSection(View(iniSection));
  for (int i = 0; i < FStrings.size(); ++i) {
    const QString value = FStrings[i] == QStringLiteral(" ") ? QStringLiteral("?") : FStrings[i];
    ini.WriteString(View(iniSection), View(HistoryKey(i)), View(value));
  }
}

void THistoryList::LoadFromIni(const QString& iniName, const QString& iniSection) {
  const settings::IniFile ini(View(iniName));
  Clear();
  for (int i = 0; i < FMaxLen; ++i) {
    QString value = QString::fromStdU16String(ini.ReadString(View(iniSection), View(HistoryKey(i)), u""));
    if (value == QStringLiteral("?")) value = QStringLiteral(" ");
    if (!value.isEmpty()) Append(value);
  }
}

void THistoryList::AssignList(const QStringList& list) {
  Clear();
  for (int i = 0; i < list.size() && i < FMaxLen; ++i) Append(list[i]);
}

}  // namespace ui
