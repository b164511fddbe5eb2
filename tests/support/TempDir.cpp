// Temporary directories for tests.
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace stdfs = std::filesystem;

namespace testsupport {

// mkdtemp fills in the six X of the template in place, which is why it writes into tmpl's own
// buffer; on failure nothing is kept and the constructor throws, so every TempDir has a directory.
TempDir::TempDir() {
  std::string tmpl = (stdfs::temp_directory_path() / "cs-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// Each filesystem call takes the error_code, so the destructor never throws; a failed walk or
// removal quietly leaves the directory behind.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so that removal succeeds.
  for (auto it = stdfs::recursive_directory_iterator(path_, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    // Symlinked folders are skipped, so permissions are only widened on folders inside the tree,
    // not on targets a link points to.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  }
  // The iterator does not visit the root itself, so it gets its own change before removal.
  stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
  stdfs::remove_all(path_, ec);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  stdfs::path p = stdfs::path(path_) / relative;
  stdfs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after writing, so a failed open and a short write both throw.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(stdfs::path(path_) / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symlink still counts as existing; an error
  // leaves the status empty, giving false.
  return stdfs::exists(stdfs::symlink_status(stdfs::path(path_) / relative, ec));
}

}  // namespace testsupport
