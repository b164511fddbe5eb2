// Window translation (see TranslateComponent.h).
#include "l10n/widgets/TranslateComponent.h"

#include "l10n/Translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace l10n {
namespace {

// Dynamic property set on each root that TranslateComponent has handled; a walk never sets it on
// the objects it merely passes through.
constexpr const char* TranslatedMark = "l10nTranslated";

// The window domain list holds "default" alone.
constexpr std::string_view WindowDomain = "default";

// Visits one object tree depth-first and translates each object's texts in a single domain;
// domain_ views either the caller's string or WindowDomain, and the walker exists only for one
// TranslateComponent call.
class Walker {
 public:
  explicit Walker(std::string_view domain) : domain_(domain.empty() ? WindowDomain : domain) {}

  void Walk(QObject* object, bool root) {
    // A marked child was translated earlier by its own call, possibly in another domain, and
    // skipping it also skips its whole subtree. The root is exempt because TranslateComponent
    // marks it just before the walk.
    if (!root && object->property(TranslatedMark).toBool()) return;
    Translate(object);
    const QObjectList children = object->children();  // a copy: setters may add objects
    for (QObject* child : children) Walk(child, false);
  }

 private:
  // Calls set(translation) when the text is not empty and its translation differs.
  template <typename Set>
  void Replace(const QString& text, Set set) {
    if (text.isEmpty()) return;
    // The text goes to dgettext as UTF-16 and comes back as a QString for the comparison.
    const QString translated = QString::fromStdU16String(dgettext(domain_, text.toStdU16String()));
    if (translated != text) set(translated);
  }

  void Translate(QObject* object) {
    // The checks are separate ifs, not else-if: one object can match several, e.g. a QComboBox is
    // also a QWidget and gets its title and tool tip as well as its items.
    if (auto* w = qobject_cast<QWidget*>(object)) {
      Replace(w->windowTitle(), [&](const QString& t) { w->setWindowTitle(t); });
      Replace(w->toolTip(), [&](const QString& t) { w->setToolTip(t); });
    }
    // Check boxes, radio buttons and push buttons all come through the QAbstractButton case.
    if (auto* l = qobject_cast<QLabel*>(object)) Replace(l->text(), [&](const QString& t) { l->setText(t); });
    if (auto* b = qobject_cast<QAbstractButton*>(object)) Replace(b->text(), [&](const QString& t) { b->setText(t); });
    if (auto* g = qobject_cast<QGroupBox*>(object)) Replace(g->title(), [&](const QString& t) { g->setTitle(t); });
    if (auto* c = qobject_cast<QComboBox*>(object)) {
      // An editable box's items are what the user typed (histories, paths): not texts of ours.
      if (!c->isEditable())
        for (int i = 0; i < c->count(); ++i) Replace(c->itemText(i), [&](const QString& t) { c->setItemText(i, t); });
      Replace(c->placeholderText(), [&](const QString& t) { c->setPlaceholderText(t); });
    }
    if (auto* e = qobject_cast<QLineEdit*>(object))
      Replace(e->placeholderText(), [&](const QString& t) { e->setPlaceholderText(t); });
    if (auto* e = qobject_cast<QPlainTextEdit*>(object))
      Replace(e->placeholderText(), [&](const QString& t) { e->setPlaceholderText(t); });
    if (auto* e = qobject_cast<QTextEdit*>(object))
      Replace(e->placeholderText(), [&](const QString& t) { e->setPlaceholderText(t); });
    if (auto* m = qobject_cast<QMenu*>(object)) Replace(m->title(), [&](const QString& t) { m->setTitle(t); });
    if (auto* t = qobject_cast<QTabWidget*>(object))
      for (int i = 0; i < t->count(); ++i) Replace(t->tabText(i), [&](const QString& s) { t->setTabText(i, s); });
    if (auto* a = qobject_cast<QAction*>(object)) {
      // An action without a tool tip of its own shows its text; that one follows the text.
      const QString ownTip = a->toolTip() != QString(a->text()).remove(u'&') ? a->toolTip() : QString();
      Replace(a->text(), [&](const QString& t) { a->setText(t); });
      Replace(ownTip, [&](const QString& t) { a->setToolTip(t); });
    }
  }

  std::string_view domain_;
};

}  // namespace

void TranslateComponent(QObject* component, std::string_view domain) {
  if (component == nullptr || component->property(TranslatedMark).toBool()) return;
  // The mark is set before the walk, so a repeated call on the same component returns at once.
  component->setProperty(TranslatedMark, true);
  Walker(domain).Walk(component, true);
}

}  // namespace l10n
