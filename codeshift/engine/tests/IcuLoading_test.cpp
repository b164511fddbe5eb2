// ICU is loaded only for what needs it: the single-byte pages and the Unicode forms convert
// without it, and a page that needs it reports a missing library as an error. Each case runs
// in a fresh process (a death test re-executed), since other tests load ICU.
#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/tests/EngineTestSupport.h"
#include "text/CodePages.h"
#include "util/Errors.h"
#include "util/Icu.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <unicode/uvernum.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using codeshift::StreamTranscoder;

namespace {

#define CS_TEXT(x) #x
#define CS_STRING(x) CS_TEXT(x)

bool IcuLoaded() {
  void* handle = dlopen("libicuuc.so." CS_STRING(U_ICU_VERSION_MAJOR_NUM), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

std::string Converted(unsigned from, unsigned to, const std::string& bytes) {
  StreamTranscoder t(from, to);
  std::string out;
  t.Convert(bytes, out);
  t.Finish(out);
  return out;
}

// A failed check in the child process: its message is what the death test shows.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what);
  std::_Exit(1);
}

// Conversions between single-byte pages and the Unicode forms, each way.
void ConvertWithoutIcu() {
  Check(Converted(1252, 65001, "caf\xE9\r\n") == "caf\xC3\xA9\r\n", "1252 to UTF-8");
  Check(Converted(65001, 1252, "\xE2\x82\xAC\r\n") == "\x80\r\n", "UTF-8 to 1252");
  Check(Converted(65001, 1200, "\xC3\xA4\r\n") == std::string("\xE4\0\r\0\n\0", 6), "UTF-8 to UTF-16");
  Check(Converted(1201, 65001, std::string("\0a\0\r\0\n", 6)) == "a\r\n", "UTF-16BE to UTF-8");
  Check(text::TextToBytes(37, u"A") == "\xC1", "UTF-16 to EBCDIC");
  Check(text::BytesToText(65001, "\xF0\x9F\x98\x80") == u"\U0001F600", "strict UTF-8");
  Check(util::ToUtf8(util::FromUtf8("\xC3\xA4")) == "\xC3\xA4", "messages");
}

}  // namespace

TEST(IcuLoading, SingleByteAndUnicodePagesConvertWithoutIcu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ConvertWithoutIcu();
        Check(!IcuLoaded(), "ICU was loaded");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(IcuLoading, APageThatNeedsMissingIcuIsAClearError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        util::SetIcuLibraryForTests("libcodeshift-test-absent.so.0");
        try {
          StreamTranscoder t(932, 65001);
          Check(false, "932 opened without ICU");
        } catch (const util::AppError& e) {
          Check(e.Operation() == util::msg::kIcuMissingForCodePage, "the error for a page without ICU");
          Check(e.message().find(u"Code page 932 needs") == 0, "the page named");
        }
        Check(!text::IsValidCodePage(932), "932 listed without ICU");
        Check(text::IsValidCodePage(1252), "1252 not listed");
        ConvertWithoutIcu();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}
