// Conversion between the bytes of a code page and UTF-16 text on ICU, with the desktop's
// rules: legacy pages never fail, UTF-8 is strict, UTF-16 units are taken as they are.
#include "text/CodePages.h"

#include "text/BestFitTables.h"
#include "text/SbcsTables.h"
#include "util/Errors.h"
#include "util/Icu.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace text {
namespace {

constexpr size_t kBytePiece = size_t{1} << 20;  // bytes decoded per ICU call
constexpr size_t kTextPiece = size_t{1} << 18;  // UTF-16 units encoded per ICU call

enum class Kind { Utf16LE, Utf16BE, Utf8, Legacy };

struct Traits {
  Kind kind = Kind::Legacy;
  // ICU's IBM PC tables swap 0x1A, 0x1C and 0x7F; the desktop keeps every C0 control and
  // DEL identical in ASCII-based pages. toText maps ICU's output unit to ours, fromText our
  // input unit to the one ICU needs; both are identities unless fixControls is set.
  bool fixControls = false;
  std::array<char16_t, 128> toText{};
  std::array<char16_t, 128> fromText{};
  // Single-byte pages convert through their table alone (ICU's mapping with Windows'
  // corrections), so that every path agrees with the kernels.
  const SbcsTable* table = nullptr;
  // A multi-byte page whose fallbacks are the platform's published best fit (ICU's own are
  // switched off, see FromUnicodeWindows).
  bool windowsFallback = false;
};

[[noreturn]] void ThrowInvalidCodePage() { throw util::AppError(util::msg::kInvalidCodePage); }

// ICU once a converter is open (which loaded it): the multi-byte pages only.
const util::IcuApi& Api() { return *util::TryIcu(); }

// A page the table knows that cannot be opened: for want of ICU, or unknown to ICU.
[[noreturn]] void ThrowCannotOpen(unsigned codePage) {
  if (FindCodePage(codePage) != nullptr) util::IcuForCodePage(codePage);
  ThrowInvalidCodePage();
}
[[noreturn]] void ThrowNoMapping() { throw util::AppError(util::msg::kNoMapping); }

bool IsControl(unsigned c) { return c < 0x20 || c == 0x7F; }

bool IsStateful(UConverter* cnv) {
  switch (Api().ucnv_getType(cnv)) {
    case UCNV_ISO_2022:
    case UCNV_HZ:
    case UCNV_UTF7:
    case UCNV_ISCII:
    case UCNV_EBCDIC_STATEFUL: return true;
    default: return false;
  }
}

// A callback's context: the code page number. ICU hands the pointer back untouched and never
// follows it, so the number itself is the context.
const void* PageContext(unsigned codePage) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(codePage));  // NOLINT(performance-no-int-to-ptr)
}
unsigned PageOf(const void* context) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)); }

// Decoding legacy bytes never fails: every invalid or unassigned sequence becomes U+FFFD
// (ICU's own substitute would be U+001A for single bytes, which is a control character),
// unless Windows defines the single byte where ICU does not.
void ToUnicodeReplace(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                      UConverterCallbackReason reason, UErrorCode* status) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  UChar replacement = 0xFFFD;
  if (length == 1)
    if (const SbcsOverride* o = FindOverride(PageOf(context), static_cast<uint8_t>(units[0])))
      replacement = o->character;
  *status = U_ZERO_ERROR;
  Api().ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// The bytes a multi-byte page with a published best fit writes for a character ICU has no
// round trip for: a byte Windows defines where ICU does not, the published best fit, or -1
// for the page's "?". (None of these pages' best fits is a control byte; ICU's fallbacks
// had 936's halfwidth arrows become ESC, CAN, SUB, EM and TAB.)
int WindowsFallbackBytes(unsigned codePage, UChar32 c) {
  if (c < 0 || c > 0xFFFF) return -1;
  if (const SbcsOverride* o = FindOverrideOf(codePage, static_cast<char16_t>(c))) return o->byte;
  const BestFitPage* page = FindBestFit(codePage);
  return page != nullptr ? BestFitBytes(*page, static_cast<char16_t>(c)) : -1;
}

// ICU's fallbacks are switched off for these pages; every character without a round trip
// comes here. Default-ignorable characters too: the platform writes its "?" for them where
// ICU's own substitution would drop them without a trace.
void FromUnicodeWindows(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 c,
                        UConverterCallbackReason reason, UErrorCode* status) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  const int bytes = reason == UCNV_UNASSIGNED ? WindowsFallbackBytes(PageOf(context), c) : -1;
  char out[2];
  int32_t n = 1;
  if (bytes < 0) {
    out[0] = '?';
  } else if (bytes < 0x100) {
    out[0] = static_cast<char>(bytes);
  } else {
    out[0] = static_cast<char>(bytes >> 8);
    out[1] = static_cast<char>(bytes & 0xFF);
    n = 2;
  }
  *status = U_ZERO_ERROR;
  Api().ucnv_cbFromUWriteBytes(args, out, n, 0, status);
}

// A double-byte page whose fallbacks follow the platform's published best fit.
bool HasWindowsFallback(unsigned codePage, UConverter* cnv) {
  return FindBestFit(codePage) != nullptr && Api().ucnv_getMaxCharSize(cnv) > 1 && !IsStateful(cnv);
}

Kind KindOf(unsigned codePage) {
  switch (codePage) {
    case 1200: return Kind::Utf16LE;
    case 1201: return Kind::Utf16BE;
    case 65001: return Kind::Utf8;
    default: return Kind::Legacy;
  }
}

// A legacy page's converter, configured with the desktop's rules; nullptr when ICU cannot be
// loaded or does not know the page.
UConverter* OpenConfigured(const CodePageInfo& info) {
  if (util::TryIcu() == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = Api().ucnv_open(info.IcuName, &status);
  if (U_FAILURE(status)) {
    if (cnv != nullptr) Api().ucnv_close(cnv);
    return nullptr;
  }
  const bool windowsFallback = HasWindowsFallback(info.Number, cnv);
  Api().ucnv_setFallback(cnv, !windowsFallback);
  Api().ucnv_setToUCallBack(cnv, ToUnicodeReplace, PageContext(info.Number), nullptr, nullptr, &status);
  if (windowsFallback)
    Api().ucnv_setFromUCallBack(cnv, FromUnicodeWindows, PageContext(info.Number), nullptr, nullptr, &status);
  // "?" as the page writes it: 0x3F in ASCII-based pages, 0x6F in EBCDIC.
  const UChar question = u'?';
  char bytes[8];
  UErrorCode probe = U_ZERO_ERROR;
  const int32_t length = Api().ucnv_fromUChars(cnv, bytes, sizeof bytes, &question, 1, &probe);
  if (IsStateful(cnv) || U_FAILURE(probe) || length != 1)
    Api().ucnv_setSubstString(cnv, &question, 1, &status);
  else
    Api().ucnv_setSubstChars(cnv, bytes, 1, &status);
  if (U_FAILURE(status)) {
    Api().ucnv_close(cnv);
    return nullptr;
  }
  return cnv;
}

// Builds the remapping of ICU's swapped control characters. Applied only when the page is
// ASCII-based and the swap is a permutation of the control characters, so that it is exact.
void FindControlSwaps(UConverter* cnv, Traits& traits) {
  for (unsigned c = 0; c < 128; ++c) traits.toText[c] = traits.fromText[c] = static_cast<char16_t>(c);
  const auto decodeByte = [&](unsigned b, UChar* out) {
    const char byte = static_cast<char>(b);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = Api().ucnv_toUChars(cnv, out, 4, &byte, 1, &status);
    return U_SUCCESS(status) ? n : -1;
  };
  UChar unit[4];
  for (unsigned b = 0x20; b < 0x7F; ++b)
    if (decodeByte(b, unit) != 1 || unit[0] != b) return;  // not ASCII-based

  std::array<char16_t, 128> toText = traits.toText, fromText = traits.fromText;
  for (unsigned b = 0; b < 128; ++b) {
    if (!IsControl(b)) continue;
    if (decodeByte(b, unit) == 1 && IsControl(unit[0])) toText[unit[0]] = static_cast<char16_t>(b);
    const UChar c = static_cast<UChar>(b);
    char byte[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = Api().ucnv_fromUChars(cnv, byte, sizeof byte, &c, 1, &status);
    const auto x = static_cast<unsigned char>(byte[0]);
    if (U_SUCCESS(status) && n == 1 && IsControl(x)) fromText[x] = c;
  }
  const auto isPermutation = [](const std::array<char16_t, 128>& map) {
    std::array<bool, 128> seen{};
    for (unsigned c = 0; c < 128; ++c) {
      if (seen[map[c]]) return false;
      seen[map[c]] = true;
    }
    return true;
  };
  if (!isPermutation(toText) || !isPermutation(fromText)) return;
  traits.toText = toText;
  traits.fromText = fromText;
  for (unsigned c = 0; c < 128; ++c)
    if (toText[c] != c || fromText[c] != c) traits.fixControls = true;
}

// ICU's table of a single-byte page from its configured converter (before Windows'
// corrections), or nullptr when the page is not single-byte (more than one byte or one unit
// per character, or a shift state).
std::unique_ptr<SbcsTable> BuildIcuTable(unsigned codePage, UConverter* cnv, const Traits& traits) {
  if (IsStateful(cnv) || Api().ucnv_getMaxCharSize(cnv) != 1) return nullptr;
  // Every field is written below: zeroing the 256 KiB first showed in the profile of a small run.
  auto table = std::make_unique_for_overwrite<SbcsTable>();
  table->codePage = codePage;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    UChar unit[4];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = Api().ucnv_toUChars(cnv, unit, 4, &byte, 1, &status);
    if (U_FAILURE(status) || n != 1 || (unit[0] >= 0xD800 && unit[0] <= 0xDFFF)) return nullptr;
    table->toUnicode[b] = traits.fixControls && unit[0] < 0x80 ? traits.toText[unit[0]] : unit[0];
  }
  // Only the characters the page maps (with ICU's fallbacks, which are on for these pages)
  // go through ICU, in one call: the others would each take ICU's substitution callback,
  // which made building a table cost a small file's run many times over. They get the
  // page's "?" below, as the substitution gives it (or nothing for a default-ignorable
  // character, which CompleteSbcsTable turns into "?" as well).
  USet* mapped = Api().uset_openEmpty();
  UErrorCode setStatus = U_ZERO_ERROR;
  Api().ucnv_getUnicodeSet(cnv, mapped, UCNV_ROUNDTRIP_AND_FALLBACK_SET, &setStatus);
  if (U_FAILURE(setStatus)) {
    Api().uset_close(mapped);
    return nullptr;
  }
  std::vector<char16_t> characters;  // ours, for the table
  std::vector<UChar> units;          // what ICU is given for them
  for (unsigned c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar unit = traits.fixControls && c < 0x80 ? traits.fromText[c] : static_cast<UChar>(c);
    if (Api().uset_contains(mapped, unit)) {
      characters.push_back(static_cast<char16_t>(c));
      units.push_back(unit);
    } else {
      table->fromUnicode[c] = SbcsTable::kNothing;
    }
  }
  Api().uset_close(mapped);
  std::vector<char> bytes(units.size() + 16);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = Api().ucnv_fromUChars(cnv, bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                                          static_cast<int32_t>(units.size()), &status);
  const bool oneEach = U_SUCCESS(status) && static_cast<size_t>(n) == units.size();
  for (size_t k = 0; k < units.size(); ++k) {
    if (oneEach) {
      table->fromUnicode[characters[k]] = static_cast<uint8_t>(bytes[k]);
      continue;
    }
    // ICU writes nothing for a default-ignorable character that the page lacks.
    char out[8];
    UErrorCode one = U_ZERO_ERROR;
    const int32_t length = Api().ucnv_fromUChars(cnv, out, sizeof out, &units[k], 1, &one);
    if (U_FAILURE(one) || length > 1) return nullptr;
    table->fromUnicode[characters[k]] = length == 1 ? static_cast<uint8_t>(out[0]) : SbcsTable::kNothing;
  }
  Api().ucnv_reset(cnv);
  table->question = static_cast<uint8_t>(table->fromUnicode[u'?']);
  for (unsigned c = 0; c < 0x10000; ++c)
    if (table->fromUnicode[c] == SbcsTable::kNothing) table->fromUnicode[c] = table->question;
  for (unsigned c = 0xD800; c <= 0xDFFF; ++c) table->fromUnicode[c] = table->question;
  return table;
}

// Opened converters, kept per code page for the life of the process: opening one is far
// dearer than a small file's conversion. A converter is lent to one decoder or encoder at a
// time and reset when it comes back.
class ConverterPool {
 public:
  static ConverterPool& Instance() {
    static ConverterPool pool;
    return pool;
  }

  // The page's traits, or nullptr for a page that is unknown or cannot be opened. `cnv` is
  // a converter lent for a page that converts through ICU, else nullptr: the Unicode forms
  // and the single-byte pages (from their built-in tables) need no ICU. `withTable`: the
  // table is made if the page has none yet; only conversions need it, not the check of the
  // whole list of pages.
  const Traits* Acquire(unsigned codePage, UConverter*& cnv, bool withTable = true) {
    cnv = nullptr;
    const CodePageInfo* info = FindCodePage(codePage);
    if (info == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    Page& page = pages_[codePage];
    if (!page.tried) {
      page.tried = true;
      page.traits.kind = KindOf(codePage);
      page.builtIn = page.traits.kind != Kind::Legacy || FindIcuMapping(codePage) != nullptr;
      page.valid = page.builtIn;
    }
    if (page.builtIn) {
      if (withTable && page.table == nullptr && page.traits.kind == Kind::Legacy) {
        page.table = SbcsTableFromIcuMapping(*FindIcuMapping(codePage));
        CompleteSbcsTable(*page.table);
        page.traits.table = page.table.get();
      }
      return &page.traits;
    }
    if (!page.idle.empty()) {
      cnv = page.idle.back();
      page.idle.pop_back();
    } else {
      if (page.opened && !page.valid) return nullptr;
      cnv = OpenConfigured(*info);
      // Without ICU nothing is decided: it may be a missing library, reported to the caller.
      if (!page.opened && util::TryIcu() != nullptr) {
        page.opened = true;
        page.valid = cnv != nullptr;
        if (cnv != nullptr) {
          FindControlSwaps(cnv, page.traits);
          page.traits.windowsFallback = HasWindowsFallback(codePage, cnv);
          Api().ucnv_reset(cnv);
        }
      }
      if (cnv == nullptr) return nullptr;
    }
    return &page.traits;
  }

  void Release(unsigned codePage, UConverter* cnv) {
    if (cnv == nullptr) return;
    Api().ucnv_reset(cnv);
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[codePage].idle.push_back(cnv);
  }

  ~ConverterPool() {
    for (auto& [number, page] : pages_)
      for (UConverter* cnv : page.idle) Api().ucnv_close(cnv);
  }

 private:
  struct Page {
    bool tried = false;
    bool builtIn = false;  // a Unicode form, or a single-byte page with a built-in table
    bool opened = false;   // ICU was asked for the converter
    bool valid = false;
    Traits traits;
    std::unique_ptr<SbcsTable> table;
    std::vector<UConverter*> idle;
  };
  std::mutex mutex_;
  std::map<unsigned, Page> pages_;  // node-based: Traits addresses stay put
};

const Traits& TraitsOf(const void* p) { return *static_cast<const Traits*>(p); }

}  // namespace

std::unique_ptr<SbcsTable> BuildIcuSbcsTable(unsigned codePage) {
  const CodePageInfo* info = FindCodePage(codePage);
  if (info == nullptr || KindOf(codePage) != Kind::Legacy) return nullptr;
  UConverter* cnv = OpenConfigured(*info);
  if (cnv == nullptr) return nullptr;
  Traits traits;
  FindControlSwaps(cnv, traits);
  Api().ucnv_reset(cnv);
  std::unique_ptr<SbcsTable> table = BuildIcuTable(codePage, cnv, traits);
  Api().ucnv_close(cnv);
  return table;
}

const SbcsTable* FindSbcsTable(unsigned codePage) {
  UConverter* cnv = nullptr;
  const Traits* traits = ConverterPool::Instance().Acquire(codePage, cnv);
  ConverterPool::Instance().Release(codePage, cnv);
  return traits != nullptr ? traits->table : nullptr;
}

bool IsValidCodePage(unsigned codePage) {
  UConverter* cnv = nullptr;
  const Traits* traits = ConverterPool::Instance().Acquire(codePage, cnv, false);
  ConverterPool::Instance().Release(codePage, cnv);
  return traits != nullptr;
}

// ---------------------------------------------------------------------------------------

CodePageDecoder::CodePageDecoder(unsigned codePage) : codePage_(codePage) {
  const Traits* traits = ConverterPool::Instance().Acquire(codePage, cnv_);
  if (traits == nullptr) ThrowCannotOpen(codePage);
  traits_ = traits;
}

CodePageDecoder::~CodePageDecoder() { ConverterPool::Instance().Release(codePage_, cnv_); }

std::u16string_view CodePageDecoder::Decode(std::string_view bytes, bool last) {
  const Traits& traits = TraitsOf(traits_);
  if (traits.kind == Kind::Utf16LE || traits.kind == Kind::Utf16BE) {
    const bool little = traits.kind == Kind::Utf16LE;
    const auto unitOf = [little](unsigned char first, unsigned char second) {
      return static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    buffer_.Reserve(bytes.size() / 2 + 1);
    char16_t* dst = buffer_.data();
    size_t count = 0;
    size_t i = 0;
    if (pendingByte_ >= 0 && !bytes.empty()) {
      dst[count++] = unitOf(static_cast<unsigned char>(pendingByte_), static_cast<unsigned char>(bytes[0]));
      pendingByte_ = -1;
      i = 1;
    }
    const size_t pairs = (bytes.size() - i) / 2;
    const char* src = bytes.data() + i;
    if (little == (std::endian::native == std::endian::little)) {
      if (pairs > 0) std::memcpy(dst + count, src, pairs * 2);  // an empty piece may have no data
    } else {
      for (size_t k = 0; k < pairs; ++k)
        dst[count + k] = unitOf(static_cast<unsigned char>(src[2 * k]), static_cast<unsigned char>(src[2 * k + 1]));
    }
    count += pairs;
    if ((bytes.size() - i) % 2 != 0) pendingByte_ = static_cast<unsigned char>(bytes.back());
    if (last) pendingByte_ = -1;  // an odd last byte is dropped
    return {dst, count};
  }

  if (traits.kind == Kind::Utf8) return DecodeUtf8(bytes, last);
  if (traits.table != nullptr) {
    buffer_.Reserve(bytes.size() + 1);
    char16_t* dst = buffer_.data();
    for (size_t i = 0; i < bytes.size(); ++i) dst[i] = traits.table->toUnicode[static_cast<unsigned char>(bytes[i])];
    return {dst, bytes.size()};
  }

  const char* src = bytes.data();
  const char* const end = src + bytes.size();
  buffer_.Reserve(bytes.size() + 32);
  size_t count = 0;
  for (;;) {
    UChar* target = buffer_.data() + count;
    UErrorCode status = U_ZERO_ERROR;
    Api().ucnv_toUnicode(cnv_, &target, buffer_.data() + buffer_.capacity(), &src, end, nullptr, last, &status);
    count = static_cast<size_t>(target - buffer_.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer_.Reserve(buffer_.capacity() * 2 + static_cast<size_t>(end - src), count);
      continue;
    }
    if (U_FAILURE(status)) {
      Api().ucnv_resetToUnicode(cnv_);
      ThrowNoMapping();
    }
    break;
  }
  char16_t* text = buffer_.data();
  if (traits.fixControls) {
    for (size_t i = 0; i < count; ++i)
      if (text[i] < 0x80) text[i] = traits.toText[text[i]];
  }
  return {text, count};
}

namespace {}  // namespace

// Strict UTF-8 of our own (ICU is not loaded for it): an ill-formed sequence, or one cut off
// by the end of the input, is the "no mapping" error.
std::u16string_view CodePageDecoder::DecodeUtf8(std::string_view bytes, bool last) {
  buffer_.Reserve(bytes.size() + 4);
  char16_t* const dst = buffer_.data();
  size_t count = 0;
  const auto put = [&](char32_t c) {
    if (c >= 0x10000) {
      dst[count++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      dst[count++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      dst[count++] = static_cast<char16_t>(c);
    }
  };
  const auto fail = [this]() {
    pendingUtf8Count_ = 0;
    ThrowNoMapping();
  };
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  char32_t c = 0;
  if (pendingUtf8Count_ > 0) {
    unsigned char seq[4];
    std::memcpy(seq, pendingUtf8_, pendingUtf8Count_);
    size_t have = pendingUtf8Count_;
    int length = 0;
    while ((length = util::DecodeUtf8Sequence({reinterpret_cast<const char*>(seq), have}, c)) == 0 && i < n)
      seq[have++] = src[i++];
    if (length < 0) fail();
    if (length == 0) {
      if (last) fail();
      std::memcpy(pendingUtf8_, seq, have);
      pendingUtf8Count_ = have;
      return {};  // nothing whole yet
    }
    pendingUtf8Count_ = 0;
    put(c);
  }
  while (i < n) {
    if (src[i] < 0x80) {
      dst[count++] = src[i++];
      continue;
    }
    const int length = util::DecodeUtf8Sequence(bytes.substr(i), c);
    if (length < 0) fail();
    if (length == 0) {
      if (last) fail();
      pendingUtf8Count_ = n - i;
      std::memcpy(pendingUtf8_, src + i, pendingUtf8Count_);
      break;
    }
    put(c);
    i += static_cast<size_t>(length);
  }
  if (last && pendingUtf8Count_ > 0) fail();
  return {dst, count};
}

// ---------------------------------------------------------------------------------------

CodePageEncoder::CodePageEncoder(unsigned codePage) : codePage_(codePage) {
  const Traits* traits = ConverterPool::Instance().Acquire(codePage, cnv_);
  if (traits == nullptr) ThrowCannotOpen(codePage);
  traits_ = traits;
}

CodePageEncoder::~CodePageEncoder() {
  if (roundTrip_ != nullptr) Api().uset_close(roundTrip_);
  ConverterPool::Instance().Release(codePage_, cnv_);
}

bool CodePageEncoder::HasOwnBytes(char32_t c) {
  if (TraitsOf(traits_).kind != Kind::Legacy) return true;
  // A single-byte page answers from its own table, which the encoder writes from.
  if (const SbcsTable* table = FindSbcsTable(codePage_)) return HasOwnByte(*table, c);
  if (roundTrip_ == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    roundTrip_ = Api().uset_openEmpty();
    Api().ucnv_getUnicodeSet(cnv_, roundTrip_, UCNV_ROUNDTRIP_SET, &status);
    // The single bytes Windows defines where ICU does not (932's).
    for (const SbcsOverride& o : WindowsOverrides())
      if (o.codePage == codePage_ && o.character != 0xFFFD) Api().uset_add(roundTrip_, o.character);
    Api().uset_freeze(roundTrip_);
  }
  return Api().uset_contains(roundTrip_, static_cast<UChar32>(c)) != 0;
}

std::string_view CodePageEncoder::Encode(std::u16string_view text, bool last) {
  const Traits& traits = TraitsOf(traits_);
  if (traits.kind == Kind::Utf8) return EncodeUtf8(text, last);
  if (traits.kind == Kind::Utf16LE || traits.kind == Kind::Utf16BE) {
    const bool little = traits.kind == Kind::Utf16LE;
    buffer_.Reserve(text.size() * 2 + 1);
    char* dst = buffer_.data();
    if (little == (std::endian::native == std::endian::little)) {
      if (!text.empty()) std::memcpy(dst, text.data(), text.size() * 2);
    } else {
      for (size_t k = 0; k < text.size(); ++k) {
        const char16_t c = text[k];
        dst[2 * k] = static_cast<char>(little ? c & 0xFF : c >> 8);
        dst[2 * k + 1] = static_cast<char>(little ? c >> 8 : c & 0xFF);
      }
    }
    return {dst, text.size() * 2};
  }

  if (traits.table != nullptr) return EncodeSbcs(text, last);
  if (traits.fixControls) {
    scratch_.assign(text);
    for (char16_t& c : scratch_)
      if (c < 0x80) c = traits.fromText[c];
    text = scratch_;
  }
  if (traits.windowsFallback) text = WithoutPrivateUseFallbacks(text);
  const UChar* src = text.data();
  const UChar* const end = src + text.size();
  const size_t maxCharSize = static_cast<unsigned char>(Api().ucnv_getMaxCharSize(cnv_));
  buffer_.Reserve((text.size() + 10) * maxCharSize);
  size_t count = 0;
  for (;;) {
    char* target = buffer_.data() + count;
    UErrorCode status = U_ZERO_ERROR;
    Api().ucnv_fromUnicode(cnv_, &target, buffer_.data() + buffer_.capacity(), &src, end, nullptr, last, &status);
    count = static_cast<size_t>(target - buffer_.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      buffer_.Reserve(buffer_.capacity() * 2, count);
      continue;
    }
    if (U_FAILURE(status)) {
      Api().ucnv_resetFromUnicode(cnv_);
      ThrowNoMapping();
    }
    break;
  }
  return {buffer_.data(), count};
}

// ICU takes its fallbacks for private-use characters even when fallbacks are off; where the
// platform writes "?" for one, a noncharacter (which the page lacks as well) goes to ICU in
// its place.
std::u16string_view CodePageEncoder::WithoutPrivateUseFallbacks(std::u16string_view text) {
  const auto stray = [this](char16_t c) {
    return c >= 0xE000 && c <= 0xF8FF && !HasOwnBytes(c) && WindowsFallbackBytes(codePage_, c) < 0;
  };
  size_t i = 0;
  while (i < text.size() && !stray(text[i])) ++i;
  if (i == text.size()) return text;
  if (text.data() != scratch_.data()) scratch_.assign(text);
  for (; i < scratch_.size(); ++i)
    if (stray(scratch_[i])) scratch_[i] = 0xFFFF;
  return scratch_;
}

// Through the page's table: a surrogate pair, like a lone surrogate, is one "?".
std::string_view CodePageEncoder::EncodeSbcs(std::u16string_view text, bool last) {
  const SbcsTable& table = *TraitsOf(traits_).table;
  buffer_.Reserve(text.size() + 2);
  char* const dst = buffer_.data();
  const auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  size_t count = 0;
  size_t i = 0;
  const size_t n = text.size();
  if (pendingHigh_ != 0 && (n > 0 || last)) {
    if (n > 0 && isLow(text[0])) i = 1;
    dst[count++] = static_cast<char>(table.question);
    pendingHigh_ = 0;
  }
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (isHigh(c)) {
      if (i + 1 < n && isLow(text[i + 1])) {
        ++i;
      } else if (i + 1 == n && !last) {
        pendingHigh_ = c;
        break;
      }
    }
    const uint16_t byte = table.fromUnicode[c];
    if (byte != SbcsTable::kNothing) dst[count++] = static_cast<char>(byte);
  }
  return {dst, count};
}

// UTF-16 to UTF-8 without ICU: the conversion most files take, with a fast path for runs of
// ASCII. An unpaired surrogate becomes U+FFFD, as ICU's converter would write it.
std::string_view CodePageEncoder::EncodeUtf8(std::u16string_view text, bool last) {
  buffer_.Reserve(text.size() * 3 + 8);
  unsigned char* d = reinterpret_cast<unsigned char*>(buffer_.data());
  unsigned char* const start = d;
  const auto put3 = [&d](unsigned c) {
    d[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    d[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    d[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    d += 3;
  };
  const auto putPair = [&d](unsigned high, unsigned low) {
    const unsigned c = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    d[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    d[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    d[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    d[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    d += 4;
  };
  const auto putShort = [&d](unsigned c) {
    const bool two = c >= 0x80;
    d[0] = static_cast<unsigned char>(two ? 0xC0 | (c >> 6) : c);
    d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    d += 1 + two;
  };
  const auto isLow = [](unsigned c) { return c >= 0xDC00 && c <= 0xDFFF; };
  size_t i = 0;
  const size_t n = text.size();
  if (pendingHigh_ != 0 && (n > 0 || last)) {
    if (n > 0 && isLow(text[0])) {
      putPair(pendingHigh_, text[0]);
      i = 1;
    } else {
      put3(0xFFFD);
    }
    pendingHigh_ = 0;
  }
  const char16_t* s = text.data();
  while (i < n) {
    // Four units below U+0800 at a time, each one or two bytes without a branch: text in
    // Latin, Greek or Cyrillic letters mixes both too closely for branches to be predicted.
    while (i + 4 <= n) {
      uint64_t four;
      std::memcpy(&four, s + i, 8);
      if ((four & 0xF800F800F800F800ull) != 0) break;
      for (int k = 0; k < 4; ++k) putShort(s[i + k]);
      i += 4;
    }
    if (i >= n) break;
    const unsigned c = s[i++];
    if (c < 0x800) {
      putShort(c);
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i < n && isLow(s[i])) {
        putPair(c, s[i++]);
      } else if (i == n && !last) {
        pendingHigh_ = static_cast<char16_t>(c);
      } else {
        put3(0xFFFD);
      }
    } else if (isLow(c)) {
      put3(0xFFFD);
    } else {
      put3(c);
    }
  }
  return {reinterpret_cast<char*>(start), static_cast<size_t>(d - start)};
}

// ---------------------------------------------------------------------------------------

std::u16string BytesToText(unsigned codePage, std::string_view bytes) {
  CodePageDecoder decoder(codePage);
  std::u16string text;
  text.reserve(bytes.size() + 1);
  size_t offset = 0;
  do {
    const size_t n = std::min(kBytePiece, bytes.size() - offset);
    decoder.Decode(bytes.substr(offset, n), offset + n == bytes.size(), text);
    offset += n;
  } while (offset < bytes.size());
  return text;
}

std::string TextToBytes(unsigned codePage, std::u16string_view text) {
  CodePageEncoder encoder(codePage);
  std::string bytes;
  bytes.reserve(text.size() + 1);
  size_t offset = 0;
  do {
    const size_t n = std::min(kTextPiece, text.size() - offset);
    encoder.Encode(text.substr(offset, n), offset + n == text.size(), bytes);
    offset += n;
  } while (offset < text.size());
  return bytes;
}

}  // namespace text
