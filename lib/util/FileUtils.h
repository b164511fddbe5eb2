// Path composition and display helpers. Text only: nothing here touches the file system.
// The delimiter is '/'; a path is absolute when it begins with '/'.
#pragma once

#include <string>
#include <string_view>

namespace util {

inline constexpr char16_t PathDelim = u'/';

/// The path ending in a delimiter; an empty path stays empty.
std::u16string WithTrailingDelimiter(std::u16string_view path);
/// dir and sub joined with one delimiter between them (a leading delimiter of sub is kept).
std::u16string JoinPath(std::u16string_view dir, std::u16string_view sub);
/// A full file name from directory, name and extension (see the rules in the source).
std::u16string ComposeFileName(std::u16string_view dir, std::u16string_view name, std::u16string_view ext);
/// A shortened display form of the path that fits within maxLen characters where possible.
std::u16string ElidePath(std::u16string_view path, int maxLen);
/// True when path is root or lies below it (without regard to case).
bool IsInDirectoryTree(std::u16string_view root, std::u16string_view path);
/// The path relative to root; empty when both name the same directory; path itself when
/// it does not lie below root.
std::u16string RelativeToRoot(std::u16string_view root, std::u16string_view path);
/// False for "." and ".." and for names that begin with a character of `excluded`.
bool IsRegularEntryName(std::u16string_view name, std::u16string_view excluded = {});

}  // namespace util
