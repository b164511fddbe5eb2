// The identities of a run's sources (see SourceGuard.h).
#include "codeshift/engine/SourceGuard.h"

namespace codeshift {

SourceGuard::SourceGuard(const std::vector<ListedStatus>& statuses) {
  identities_.reserve(statuses.size());
  sources_.reserve(statuses.size());
  for (const ListedStatus& status : statuses) {
    // A file without an identity is not entered (it would match every other such file).
    if (status.identity == fs::FileIdentity{} || !sources_.insert(status.identity).second || !status.regular)
      distinctFiles_ = false;
    identities_.push_back(status.identity);
  }
}

}  // namespace codeshift
