// The identities of a run's sources (see SourceGuard.h).
#include "codeshift/engine/SourceGuard.h"

#include "fs/NativePath.h"
#include "fs/PathAt.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace codeshift {

SourceGuard::SourceGuard(const std::vector<std::u16string>& files) {
  identities_.reserve(files.size());
  for (const std::u16string& file : files) {
    const std::string native = fs::ToNativePath(file);
    const fs::PathAt at(native);
    struct stat st {};
    fs::FileIdentity identity;
    if (at.error() == 0 &&
        fstatat(at.dir(), at.direct() ? native.c_str() : at.rest().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      identity = fs::IdentityOf(st);
      if (!sources_.insert(identity).second || !S_ISREG(st.st_mode)) distinctFiles_ = false;
    } else {
      distinctFiles_ = false;
    }
    identities_.push_back(identity);
  }
}

}  // namespace codeshift
