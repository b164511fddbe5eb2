// The sources of a run, known by identity, so that a destination that is one of them is never
// replaced: a link farm or a destination inside the source tree must not destroy a file
// before its own turn.
#pragma once

#include "codeshift/engine/TreeWalk.h"
#include "fs/FileIO.h"

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace codeshift {

class SourceGuard {
 public:
  /// Takes the identity of each listed file's own name (a link itself, not its target), as
  /// the walk found it (one status for each listed file, in order).
  explicit SourceGuard(const std::vector<ListedStatus>& statuses);
  /// Guards nothing: for a destination where no source can be (one made after the listing).
  SourceGuard() = default;

  /// The file now being converted: its own name may be replaced (a run in place).
  void SetCurrent(size_t index) { current_ = index < identities_.size() ? identities_[index] : fs::FileIdentity{}; }
  /// True when `destination` is a source of the run other than the current one.
  bool Protects(const fs::FileIdentity& destination) const {
    return destination != current_ && sources_.contains(destination);
  }
  /// The same for the file at `index` of the list, for runs that convert several at once.
  bool Protects(const fs::FileIdentity& destination, size_t index) const {
    return destination != identities_[index] && sources_.contains(destination);
  }
  /// True when every listed name is a regular file of its own (no link, no name listed twice,
  /// no two hard links to one file): then no file's reading depends on another's writing.
  bool AllDistinctFiles() const { return distinctFiles_; }

 private:
  struct Hash {
    size_t operator()(const fs::FileIdentity& id) const {
      return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
  };
  std::vector<fs::FileIdentity> identities_;
  std::unordered_set<fs::FileIdentity, Hash> sources_;
  fs::FileIdentity current_;
  bool distinctFiles_ = true;
};

}  // namespace codeshift
