// Icons drawn from SVG files (our own fallback set and the application icons).
#pragma once

#include <QIcon>
#include <QString>

namespace ui {

/// An icon rendered from the SVG file at `path` (a resource path such as ":/ui/icons/x.svg")
/// at whatever size and pixel ratio is asked, with the style's disabled and selected looks.
/// A null icon when the file does not exist.
QIcon SvgIcon(const QString& path);

}  // namespace ui
