// An editable combo box that offers an input history and keeps what the user leaves in it.
#pragma once

#include "ui/HistoryList.h"

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace settings {
class IniBatch;
}

namespace ui {

/// An editable combo box with a history: what the user leaves in it moves to the top of the
/// history, and the drop-down list offers the history. Without a history, or when
/// ReadOnly, it is a plain edit field without a drop-down list.
class THistoryCombo : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool AutoUpdate READ AutoUpdate WRITE SetAutoUpdate)
  Q_PROPERTY(int MaxItems READ MaxItems WRITE SetMaxItems)
  Q_PROPERTY(QString IniFileName READ IniFileName WRITE SetIniFileName)
  Q_PROPERTY(QString IniSection READ IniSection WRITE SetIniSection)
  Q_PROPERTY(bool EraseSection READ EraseSection WRITE SetEraseSection)

 public:
  enum class TComboStyle { Simple, DropDown };

  explicit THistoryCombo(QWidget* parent = nullptr);
  /// Saves the history to IniFileName/IniSection when both are set and the history differs
  /// from the one last loaded or saved there.
  ~THistoryCombo() override;

  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool value) { FAutoUpdate = value; }
  int MaxItems() const { return FHistoryList->MaxLen(); }
  void SetMaxItems(int value) { FHistoryList->SetMaxLen(value); }
  QString IniFileName() const { return FIniFileName; }
  void SetIniFileName(const QString& value) { FIniFileName = value; }
  QString IniSection() const { return FIniSection; }
  void SetIniSection(const QString& value) { FIniSection = value; }
  bool EraseSection() const { return FEraseSection; }
  void SetEraseSection(bool value) { FEraseSection = value; }

  THistoryList& HistoryList() { return *FHistoryList; }
  const THistoryList& HistoryList() const { return *FHistoryList; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool ReadOnly() const { return FReadOnly; }
  /// Stores the flag and updates the drop-down list.
  void SetReadOnly(bool value);
  TComboStyle Style() const { return FStyle; }

  /// To be called once the properties are set: loads the history when IniFileName and
  /// IniSection are both set.
  void Loaded();
  /// Remembers both names (the history is saved there when the box is destroyed) and, when
  /// the file exists and the section is named, loads the history from them.
  void LoadFromIni(const QString& iniName, const QString& iniSection);
  void AssignList(const QStringList& list);
  /// Adds the history to a batch of changes to IniFileName (a window saving all its settings
  /// in one write); IniSection must be set. The box then counts as saved.
  void SaveToIni(settings::IniBatch& ini);
  /// Copies the history into the drop-down items and chooses the style; the text stays.
  void UpdateList();
  void AddItem(const QString& s);
  void AddItemObject(const QString& s, const QVariant& object);
  void DeleteItem(const QString& s);
  /// Position of the first entry that begins with text, without regard to case; else -1.
  int FindItem(const QString& text) const;

  /// Where an error of the save at destruction goes (it cannot be raised from a destructor);
  /// by default it is written as a warning.
  static void SetSaveErrorHandler(std::function<void(const QString& message)> handler);

  void showPopup() override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyStyle(TComboStyle style);
  void FocusChanged(QWidget* now);
  void Exit();

  QString FSaveText;
  bool FReadOnly = false;
  bool FModified = false;
  bool FAutoUpdate = true;
  QString FIniFileName;
  QString FIniSection;
  QStringList FStoredTexts;    // the history as last loaded or saved
  THistoryList* FHistoryList;  // owned (a child object)
  bool FEraseSection = false;
  TComboStyle FStyle = TComboStyle::DropDown;
  bool FEntered = false;  // the user is in the box (entered and not yet left)
};

}  // namespace ui
