// ICU, opened when something first needs it rather than linked: loading libicuuc and its
// data at every start doubled the CPU time of a small codeshift-cli run, and the single-byte
// pages, UTF-8 and UTF-16 convert without it.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <string_view>

namespace util {

// The ICU functions the program calls. ICU's headers rename each function after its version
// (ucnv_open is ucnv_open_72): the members take the versioned names and ICU's own types.
#define CS_ICU_FUNCTIONS(X)         \
  X(ucnv_open)                      \
  X(ucnv_close)                     \
  X(ucnv_getType)                   \
  X(ucnv_getMaxCharSize)            \
  X(ucnv_setFallback)               \
  X(ucnv_setToUCallBack)            \
  X(ucnv_setFromUCallBack)          \
  X(ucnv_setSubstChars)             \
  X(ucnv_setSubstString)            \
  X(ucnv_toUChars)                  \
  X(ucnv_fromUChars)                \
  X(ucnv_toUnicode)                 \
  X(ucnv_fromUnicode)               \
  X(ucnv_reset)                     \
  X(ucnv_resetToUnicode)            \
  X(ucnv_resetFromUnicode)          \
  X(ucnv_getUnicodeSet)             \
  X(ucnv_cbToUWriteUChars)          \
  X(ucnv_cbFromUWriteBytes)         \
  X(uset_openEmpty)                 \
  X(uset_close)                     \
  X(uset_add)                       \
  X(uset_freeze)                    \
  X(uset_contains)                  \
  X(u_strCaseCompare)               \
  X(u_foldCase)                     \
  X(u_islower)                      \
  X(u_isupper)                      \
  X(u_charType)                     \
  X(unorm2_getNFKCCasefoldInstance) \
  X(unorm2_normalize)

namespace icu_types {
// Pasting keeps the unversioned name (ucnv_open_type); the type is that of the versioned function.
#define CS_ICU_TYPE(fn) using fn##_type = decltype(&fn);  // NOLINT(bugprone-macro-parentheses): a name
CS_ICU_FUNCTIONS(CS_ICU_TYPE)
#undef CS_ICU_TYPE
}  // namespace icu_types

struct IcuApi {
#define CS_ICU_MEMBER(fn) icu_types::fn##_type fn = nullptr;
  CS_ICU_FUNCTIONS(CS_ICU_MEMBER)
#undef CS_ICU_MEMBER
};

/// ICU, loaded on the first call (thread-safe); nullptr when the library or one of its
/// functions cannot be loaded.
const IcuApi* TryIcu();
/// ICU for what cannot go on without it; throws util::AppError msg::kIcuMissing when it
/// cannot be loaded.
const IcuApi& Icu();
/// The same for a code page's converter: msg::kIcuMissingForCodePage, naming the page.
const IcuApi& IcuForCodePage(unsigned codePage);

/// For tests of a system without ICU: the library loaded in its place. Takes effect only
/// before ICU is first asked for.
void SetIcuLibraryForTests(const char* library);

}  // namespace util
