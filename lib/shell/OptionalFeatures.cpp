// Optional features: only network share browsing is known, and it needs the desktop's
// network mounts (gvfs).
#include "shell/OptionalFeatures.h"

#include "fs/NativePath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace util {

std::u16string NetworkMountFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  std::string folder(runtime);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return fs::FromNativePath(folder + "/gvfs");
}

bool OptionalFeatureEnabled(std::u16string_view name) {
  if (name != u"SMB1Protocol-Client") return false;
  const std::u16string folder = NetworkMountFolder();
  if (folder.empty()) return false;
  struct stat st {};
  return stat(fs::ToNativePath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace util
