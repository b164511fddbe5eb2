// Queries for optional system features.
#pragma once

#include <string>
#include <string_view>

namespace util {

/// True when the named optional feature is enabled. "SMB1Protocol-Client" (network share
/// browsing) is enabled exactly when the desktop's network-mount folder
/// ($XDG_RUNTIME_DIR/gvfs) exists; every other name gives false. Never raises.
bool OptionalFeatureEnabled(std::u16string_view name);

/// The desktop's network-mount folder ($XDG_RUNTIME_DIR/gvfs); empty without XDG_RUNTIME_DIR.
std::u16string NetworkMountFolder();

}  // namespace util
