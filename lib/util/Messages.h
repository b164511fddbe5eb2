// The texts of the errors the libraries below the engine raise, each defined once. A text
// is English and is also the key of its translation (locale/*/LC_MESSAGES/default.po); the
// "%s" is the path or other argument the error carries. Msg marks a text for
// scripts/extract-pot.sh.
#pragma once

#include <string_view>

namespace util::msg {

constexpr std::u16string_view Msg(std::u16string_view english) { return english; }

// Files: the system's text follows.
inline constexpr std::u16string_view kCannotOpenFile = Msg(u"Cannot open file \"%s\".");
inline constexpr std::u16string_view kCannotCreateFile = Msg(u"Cannot create file \"%s\".");
inline constexpr std::u16string_view kLinkOnTheWay =
    Msg(u"Cannot create file \"%s\". A folder on its way is a symbolic link");
inline constexpr std::u16string_view kNotRegularFile = Msg(u"Cannot create file \"%s\". \"%s\" is not a regular file");
inline constexpr std::u16string_view kCannotTrash = Msg(u"Cannot move \"%s\" to the Trash, so it was not replaced.");
inline constexpr std::u16string_view kCannotCreateDirectory = Msg(u"Unable to create directory");
inline constexpr std::u16string_view kUnableToWrite = Msg(u"Unable to write to %s");

// Code pages.
inline constexpr std::u16string_view kInvalidCodePage = Msg(u"Invalid code page");
inline constexpr std::u16string_view kNoMapping =
    Msg(u"No mapping for the Unicode character exists in the target multi-byte code page");
// ICU is loaded when first needed: by the multi-byte code pages ("%s": the page's number),
// and by detection and the comparison of names beyond ASCII.
inline constexpr std::u16string_view kIcuMissingForCodePage =
    Msg(u"Code page %s needs the ICU library (libicuuc), which cannot be loaded. Install the package libicu72.");
inline constexpr std::u16string_view kIcuMissing =
    Msg(u"The ICU library (libicuuc) cannot be loaded; text beyond ASCII needs it here. Install the package libicu72.");

}  // namespace util::msg
