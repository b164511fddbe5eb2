// An input history: a bounded most-recent-first list of texts that can mirror itself into a
// menu and a string list and persist to a settings-file section.
#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

class QAction;
class QActionGroup;

namespace settings {
class IniBatch;
}

namespace ui {

/// A click on a mirrored menu item, by entry text.
using TListMenuEvent = std::function<void(QObject* sender, const QString& menuText)>;
/// A click on a mirrored menu item, by entry position.
using TListMenuEventIndex = std::function<void(QObject* sender, int index)>;

/// Most recent entry first, no two entries equal without regard to case, at most MaxLen
/// entries after an add. Loading and assigning append without these checks.
class THistoryList : public QObject {
  Q_OBJECT

 public:
  explicit THistoryList(QObject* parent = nullptr);
  /// Removes the items it added to Menu and Menu2.
  ~THistoryList() override;

  // The string list itself.
  int Count() const { return FStrings.size(); }
  const QString& Strings(int index) const { return FStrings.at(index); }
  QVariant Objects(int index) const { return FObjects.at(index); }
  const QStringList& Texts() const { return FStrings; }
  /// Position of the entry equal to s without regard to case; -1 when there is none.
  int IndexOf(const QString& s) const;
  /// Appends without any check and without touching the mirrors.
  void Append(const QString& s, const QVariant& object = {});
  /// Empties the list without touching the mirrors.
  void Clear();

  int MaxLen() const { return FMaxLen; }
  /// Values outside 1..100 are ignored; a smaller value cuts the list and its mirrors at once.
  void SetMaxLen(int value);
  QMenu* Menu() const { return FMenu; }
  /// Attaches the menu whose items are followed by the mirrored entries (nullptr detaches).
  void SetMenu(QMenu* menu);
  QMenu* Menu2() const { return FMenu2; }
  /// A second menu that receives copies of the mirrored items at the next rebuild.
  void SetMenu2(QMenu* menu) { FMenu2 = menu; }
  QStringList* StrList() const { return FList; }
  /// Attaches a foreign string list to which the entries are appended (not owned).
  void SetStrList(QStringList* list);
  const TListMenuEvent& OnAutoItemClick() const { return FOnAutoItemClick; }
  void SetOnAutoItemClick(TListMenuEvent handler) { FOnAutoItemClick = std::move(handler); }
  const TListMenuEventIndex& OnAutoItemClickIndex() const { return FOnAutoItemClickIndex; }
  void SetOnAutoItemClickIndex(TListMenuEventIndex handler) { FOnAutoItemClickIndex = std::move(handler); }
  bool RadioMenu() const { return FRadioMenu; }
  /// Takes effect at the next rebuild of the menu.
  void SetRadioMenu(bool value) { FRadioMenu = value; }

  /// Moves s to the top (its spelling wins), drops the oldest beyond MaxLen and refreshes the
  /// mirrors. An empty text is ignored.
  void AddString(const QString& s);
  void AddStringObject(const QString& s, const QVariant& object);
  /// Removes the entry equal to s (ignoring case), if any, and refreshes the mirrors.
  void RemString(const QString& s);
  /// Removes the mirrored items and strings, then empties the list.
  void ClearAll();
  /// Checks the menu item of the entry equal to s; false when s is not in the list.
  bool SelectMenuItem(const QString& s);

  /// Writes the entries as History0, History1, ... ("?" for an entry of one blank), in one
  /// write of the file. Without erase, keys beyond the last entry keep their values. Throws
  /// util::AppError when the file cannot be written.
  void SaveToIni(const QString& iniName, const QString& iniSection, bool erase) const;
  /// The same into a batch of changes, written with the batch.
  void SaveToIni(settings::IniBatch& ini, const QString& iniSection, bool erase) const;
  /// Replaces the entries by the non-empty values of History0 .. History<MaxLen-1>, "?"
  /// read as one blank; the mirrors are not touched.
  void LoadFromIni(const QString& iniName, const QString& iniSection);
  /// Replaces the entries by the first MaxLen strings of the list, as they are.
  void AssignList(const QStringList& list);

  /// The click handler of every mirrored menu item: checks it and reports its entry. Throws
  /// util::AppError when the caption does not start with a hexadecimal number.
  virtual void MenuItemClick(QObject* sender);

 private:
  void InsertAtTop(const QString& s, const QVariant& object);
  void RemoveMenuItems();
  void BuildMenuItems();
  void RemoveListItems();
  void AppendListItems();
  QAction* NewMirroredItem(QMenu* owner, QActionGroup* group);

  QPointer<QMenu> FMenu;   // not owned; QPointer: the menu may go first
  QPointer<QMenu> FMenu2;  // not owned
  QStringList* FList = nullptr;
  int SeparatorCount = 0;
  int ListSizeBefore = 0;
  int MenuSizeBefore = 0;
  TListMenuEvent FOnAutoItemClick;
  TListMenuEventIndex FOnAutoItemClickIndex;
  bool FRadioMenu = false;
  QString FCheckedItem;
  int FMaxLen = 15;
  QStringList FStrings;
  QList<QVariant> FObjects;
  QActionGroup* FGroup = nullptr;   // radio group of the items in Menu
  QActionGroup* FGroup2 = nullptr;  // radio group of the copies in Menu2
};

}  // namespace ui
