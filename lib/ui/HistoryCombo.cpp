// The history combo box (see HistoryCombo.h).
#include "ui/HistoryCombo.h"

#include "fs/FileIO.h"
#include "util/StringUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QWheelEvent>

#include <exception>

namespace ui {
namespace {

std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

bool SameText(const QString& a, const QString& b) { return util::SameTextNoCase(View(a), View(b)); }

// Draws a history box of the simple style as an edit field: the line edit's panel over the
// whole box, no arrow and no room kept for one. Boxes of the drop-down style are left to the
// application's style.
class SimpleComboStyle : public QProxyStyle {
 public:
  explicit SimpleComboStyle(QStyle* base) : QProxyStyle(base) {}

  static bool IsSimple(const QWidget* widget) {
    const auto* box = qobject_cast<const THistoryCombo*>(widget);
    return box != nullptr && box->Style() == THistoryCombo::TComboStyle::Simple;
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control == CC_ComboBox && IsSimple(widget)) {
      QStyleOptionFrame frame;
      frame.QStyleOption::operator=(*option);
      frame.lineWidth = pixelMetric(PM_DefaultFrameWidth, option, widget);
      frame.midLineWidth = 0;
      frame.state |= State_Sunken;
      drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
      return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    if (control == CC_ComboBox && IsSimple(widget)) {
      if (sub == SC_ComboBoxArrow) return {};
      if (sub == SC_ComboBoxEditField || sub == SC_ComboBoxFrame) {
        const int fw = sub == SC_ComboBoxFrame ? 0 : pixelMetric(PM_DefaultFrameWidth, option, widget) + 1;
        return option->rect.adjusted(fw, fw, -fw, -fw);
      }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }

  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                   const QWidget* widget) const override {
    if (control == CC_ComboBox && IsSimple(widget)) return SC_ComboBoxEditField;
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
  }
};

// One style for all boxes, over its own instance of the application's style (a proxy owns
// its base), living as long as the application.
QStyle* HistoryComboStyle() {
  static QPointer<SimpleComboStyle> style;
  if (!style) {
    style = new SimpleComboStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(qApp);
  }
  return style;
}

std::function<void(const QString&)>& SaveErrorHandler() {
  static std::function<void(const QString&)> handler = [](const QString& message) {
    qWarning("%s", qUtf8Printable(message));
  };
  return handler;
}

}  // namespace

THistoryCombo::THistoryCombo(QWidget* parent) : QComboBox(parent), FHistoryList(new THistoryList(this)) {
  setEditable(true);
  // The items are always a copy of the history; Enter must not add items of its own.
  setInsertPolicy(QComboBox::NoInsert);
  // No inline completion: a typed "*.txt" must not silently become "*.txt;*.csv" from the
  // history. The list offers the history instead.
  setCompleter(nullptr);
  setStyle(HistoryComboStyle());
  ApplyStyle(TComboStyle::Simple);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

THistoryCombo::~THistoryCombo() {
  // The base classes' destructors can still move the focus (a focused box going with its
  // window); this box must no longer hear of it.
  disconnect(qApp, nullptr, this, nullptr);
  if (FIniFileName.isEmpty() || FIniSection.isEmpty()) return;
  // Unchanged since it was loaded or saved: the file holds it already.
  if (FHistoryList->Texts() == FStoredTexts) return;
  try {
    FHistoryList->SaveToIni(FIniFileName, FIniSection, FEraseSection);
  } catch (const std::exception& e) {
    SaveErrorHandler()(QString::fromUtf8(e.what()));
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void THistoryCombo::SetSaveErrorHandler(std::function<void(const QString&)> handler) {
  SaveErrorHandler() = std::move(handler);
}

void THistoryCombo::SetReadOnly(bool value) {
  FReadOnly = value;
  UpdateList();
}

void THistoryCombo::Loaded() {
  if (FIniFileName.isEmpty() || FIniSection.isEmpty()) return;
  FHistoryList->LoadFromIni(FIniFileName, FIniSection);
  FStoredTexts = FHistoryList->Texts();
  UpdateList();
}

void THistoryCombo::LoadFromIni(const QString& iniName, const QString& iniSection) {
  FIniFileName = iniName;
  FIniSection = iniSection;
  if (fs::FileExists(View(iniName)) && !iniSection.isEmpty()) {
    FHistoryList->LoadFromIni(iniName, iniSection);
    FStoredTexts = FHistoryList->Texts();
    UpdateList();
  }
}

void THistoryCombo::SaveToIni(settings::IniBatch& ini) {
  if (FIniSection.isEmpty()) return;
  FHistoryList->SaveToIni(ini, FIniSection, FEraseSection);
  FStoredTexts = FHistoryList->Texts();
}

void THistoryCombo::AssignList(const QStringList& list) {
  FHistoryList->AssignList(list);
  UpdateList();
}

void THistoryCombo::UpdateList() {
  const QString text = currentText();
  {
    const QSignalBlocker blocker(this);
    clear();
    for (int i = 0; i < FHistoryList->Count(); ++i) addItem(FHistoryList->Strings(i), FHistoryList->Objects(i));
    setCurrentIndex(-1);
    setEditText(text);
  }
  ApplyStyle(FHistoryList->Count() == 0 || FReadOnly ? TComboStyle::Simple : TComboStyle::DropDown);
}

void THistoryCombo::ApplyStyle(TComboStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  if (style == TComboStyle::Simple) hidePopup();
  // The edit field takes the arrow's room, or gives it back.
  QEvent change(QEvent::StyleChange);
  QComboBox::changeEvent(&change);
  update();
}

void THistoryCombo::AddItem(const QString& s) {
  FHistoryList->AddString(s);
  UpdateList();
}

void THistoryCombo::AddItemObject(const QString& s, const QVariant& object) {
  FHistoryList->AddStringObject(s, object);
  UpdateList();
}

void THistoryCombo::DeleteItem(const QString& s) {
  FHistoryList->RemString(s);
  UpdateList();
}

int THistoryCombo::FindItem(const QString& text) const {
  for (int i = 0; i < FHistoryList->Count(); ++i)
    if (util::StartsWithNoCase(View(FHistoryList->Strings(i)), View(text))) return i;
  return -1;
}

void THistoryCombo::showPopup() {
  if (FStyle == TComboStyle::Simple) return;
  QComboBox::showPopup();
}

// Opening the drop-down list or switching to another application moves the focus too, but
// the user has not left the box; coming back to the window gives it the focus again without
// entering it anew. So only the first focus-in counts as entering, and leaving is either a
// real focus change away from the box or, after a window switch, the focus arriving
// somewhere else in the program.
void THistoryCombo::focusInEvent(QFocusEvent* event) {
  if (!FEntered) {
    FEntered = true;
    if (!FModified) FSaveText = currentText();
  }
  QComboBox::focusInEvent(event);
}

void THistoryCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) Exit();
}

void THistoryCombo::FocusChanged(QWidget* now) {
  if (!FEntered || now == nullptr || now == this || isAncestorOf(now)) return;
  if (view() != nullptr && now->window() == view()->window()) return;
  Exit();
}

void THistoryCombo::Exit() {
  if (!FEntered) return;
  FEntered = false;
  const QString text = currentText();
  FModified = !SameText(text, FSaveText);
  if (FAutoUpdate) {
    FHistoryList->AddString(text);
    UpdateList();
  }
}

void THistoryCombo::wheelEvent(QWheelEvent* event) {
  // An edit field does not scroll through a list it does not show.
  if (FStyle == TComboStyle::Simple) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void THistoryCombo::keyPressEvent(QKeyEvent* event) {
  if (FStyle == TComboStyle::Simple) {
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_F4: event->ignore(); return;
      default: break;
    }
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace ui
