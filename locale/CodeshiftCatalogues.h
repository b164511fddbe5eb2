// The recoder's catalogues built into its executables (compiled from locale/*/LC_MESSAGES/*.po).
#pragma once

#include "l10n/GettextInstance.h"

#include <span>

namespace l10n {

/// The built-in catalogues, by path below the catalogue folder ("de/LC_MESSAGES/default.mo").
std::span<const BuiltInFile> CodeshiftCatalogues();

}  // namespace l10n
