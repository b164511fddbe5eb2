// Path composition, display shortening and root-relative paths, on text alone.
#include "util/FileUtils.h"

#include "util/StringUtils.h"

#include <algorithm>

namespace util {

namespace {

constexpr std::u16string_view Ellipsis = u"...";

// "..." and the last `keep` characters of the path (all of it when it is shorter).
std::u16string EllipsisAndTail(std::u16string_view path, int keep) {
  std::u16string result(Ellipsis);
  if (keep > 0) {
    const size_t count = std::min(path.size(), static_cast<size_t>(keep));
    result.append(path.substr(path.size() - count));
  }
  return result;
}

}  // namespace

std::u16string WithTrailingDelimiter(std::u16string_view path) {
  std::u16string result(path);
  if (!result.empty() && result.back() != PathDelim) result.push_back(PathDelim);
  return result;
}

std::u16string JoinPath(std::u16string_view dir, std::u16string_view sub) {
  if (sub.empty()) return std::u16string(dir);
  if (dir.empty()) return std::u16string(sub);
  return WithTrailingDelimiter(dir).append(sub);
}

// The extension is added only to a name without any dot (a mask such as "*.*" keeps its
// own), and a name that starts at the root ignores the directory.
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view name, std::u16string_view ext) {
  if (!ext.empty() && ext.front() == u'.') ext.remove_prefix(1);
  std::u16string fileName(name);
  if (fileName.find(u'.') == std::u16string::npos && !ext.empty()) {
    fileName.push_back(u'.');
    fileName.append(ext);
  }
  if (dir.empty() || (!fileName.empty() && fileName.front() == PathDelim)) return fileName;
  return WithTrailingDelimiter(dir).append(fileName);
}

// Keeps the longest leading part that fits together with the last component; a path of
// exactly maxLen characters is shortened like a longer one. The fallback "..." plus the
// last maxLen - 2 characters is one character longer than maxLen, as callers expect.
std::u16string ElidePath(std::u16string_view path, int maxLen) {
  const size_t n = path.size();
  if (maxLen > 0 && n < static_cast<size_t>(maxLen)) return std::u16string(path);

  // Last delimiter, not counting one in the very last position (0-based index).
  const size_t last = n < 2 ? std::u16string_view::npos : path.find_last_of(PathDelim, n - 2);
  if (last == std::u16string_view::npos) return EllipsisAndTail(path, maxLen - 2);

  const std::u16string_view tail = path.substr(last);  // the last delimiter and component
  size_t q = last;
  while (q > 0) {
    q = path.find_last_of(PathDelim, q - 1);
    if (q == std::u16string_view::npos) break;
    const size_t head = q + 1;  // up to and including that delimiter
    if (maxLen >= 0 && head + Ellipsis.size() + tail.size() <= static_cast<size_t>(maxLen)) {
      std::u16string result(path.substr(0, head));
      result.append(Ellipsis).append(tail);
      return result;
    }
  }
  return EllipsisAndTail(path, maxLen - 2);
}

bool IsInDirectoryTree(std::u16string_view root, std::u16string_view path) {
  if (root.empty()) return false;
  return StartsWithNoCase(WithTrailingDelimiter(path), WithTrailingDelimiter(root));
}

std::u16string RelativeToRoot(std::u16string_view root, std::u16string_view path) {
  const std::u16string rootDir = WithTrailingDelimiter(root);
  if (SameTextNoCase(rootDir, WithTrailingDelimiter(path))) return {};
  if (!IsInDirectoryTree(root, path)) return std::u16string(path);
  // The head of the path matches rootDir in length, so the rest is what lies below it.
  if (path.size() <= rootDir.size()) return {};
  return std::u16string(path.substr(rootDir.size()));
}

bool IsRegularEntryName(std::u16string_view name, std::u16string_view excluded) {
  if (name == u"." || name == u"..") return false;
  return name.empty() || excluded.find(name.front()) == std::u16string_view::npos;
}

}  // namespace util
