// Translation of a whole window: every visible text of the window and of what it owns.
#pragma once

#include <string_view>

class QObject;

namespace l10n {

/// Replaces each non-empty text of `component` and of every object it owns, recursively,
/// by its translation in `domain` (empty: the window domain list, that is "default"), where
/// the translation differs: window titles, label, button and check box texts, group box
/// titles, combo box items, tool tips, placeholder texts, actions and menu titles. Object
/// names are never translated. A component is translated once; later calls do nothing, and
/// an owned window that was translated on its own keeps its own domain.
void TranslateComponent(QObject* component, std::string_view domain = {});

}  // namespace l10n
