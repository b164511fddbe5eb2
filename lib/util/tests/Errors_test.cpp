// The error type: what it carries, and its text put together in the language it is shown in.
#include "util/Errors.h"

#include "util/Messages.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// A catalogue of two texts, as the translation would give them.
std::u16string German(std::u16string_view english) {
  if (english == util::msg::kCannotOpenFile) return u"Die Datei \"%s\" kann nicht geöffnet werden.";
  if (english == u" (byte offset %s)") return u" (Byte-Position %s)";
  return std::u16string(english);
}

TEST(AppError, ASystemErrorCarriesItsCodeMessageAndPath) {
  const util::AppError e(util::msg::kCannotOpenFile, u"/tmp/ü.txt", ENOENT);
  EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(e.Operation(), util::msg::kCannotOpenFile);
  EXPECT_EQ(e.Path(), u"/tmp/ü.txt");
  const std::string english = std::string("Cannot open file \"/tmp/ü.txt\". ") + std::strerror(ENOENT);
  EXPECT_EQ(e.what(), english);
  EXPECT_EQ(e.message(), util::FromUtf8(english));
  // Translated where it is shown; the system's part as the system gives it.
  EXPECT_EQ(e.Text(German),
            u"Die Datei \"/tmp/ü.txt\" kann nicht geöffnet werden. " + util::FromUtf8(std::strerror(ENOENT)));
  // Caught as what it is by code that knows only the standard library.
  try {
    throw util::AppError(e);
  } catch (const std::system_error& s) {
    EXPECT_EQ(s.code().value(), ENOENT);
  }
}

TEST(AppError, NoSystemErrorAddsNoSystemText) {
  const util::AppError e(util::msg::kInvalidCodePage);
  EXPECT_FALSE(e.code());
  EXPECT_EQ(e.Path(), u"");
  EXPECT_STREQ(e.what(), "Invalid code page");

  const util::AppError changed(u"File \"%s\" changed while it was read.", u"/a", 0);
  EXPECT_FALSE(changed.code());
  EXPECT_EQ(changed.message(), u"File \"/a\" changed while it was read.");
}

TEST(AppError, ArgumentsAreFilledOnceInOrderAndAppendedTextsTranslated) {
  // A path holding "%s" is no placeholder: the second argument still lands in its own place.
  const util::AppError e(u"Cannot create file \"%s\". \"%s\" is not a regular file", u"/a%s", 0, {u"/b%u"});
  EXPECT_EQ(e.message(), u"Cannot create file \"/a%s\". \"/b%u\" is not a regular file");
  EXPECT_EQ(e.Path(), u"/a%s");

  util::AppError mapped(util::msg::kNoMapping);
  mapped.Append(u" (byte offset %s)", {u"7"});
  EXPECT_EQ(mapped.Operation(), util::msg::kNoMapping);
  EXPECT_EQ(std::string(mapped.what()), util::ToUtf8(mapped.message()));
  EXPECT_EQ(mapped.message(), std::u16string(util::msg::kNoMapping) + u" (byte offset 7)");
  EXPECT_EQ(mapped.Text(German), std::u16string(util::msg::kNoMapping) + u" (Byte-Position 7)");

  // Fewer arguments than placeholders leave the rest as they are.
  EXPECT_EQ(util::AppError(u"%s and %s", {u"one"}).message(), u"one and %s");
}

}  // namespace
