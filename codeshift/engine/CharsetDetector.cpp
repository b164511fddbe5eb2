// Code page detection: uchardet for the multi-byte pages, letter statistics for single-byte ones.
#include "codeshift/engine/CharsetDetector.h"

#include "codeshift/engine/CharsetDetectorModel.h"
#include "text/CodePages.h"
#include "util/Icu.h"

#include <dlfcn.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace codeshift {
namespace {

// uchardet is loaded when a sample first needs it, not linked: most runs never detect, and
// loading it cost every start of codeshift-cli (and its --help) about a millisecond.
struct Uchardet {
  decltype(&uchardet_new) create = nullptr;
  decltype(&uchardet_delete) destroy = nullptr;
  decltype(&uchardet_reset) reset = nullptr;
  decltype(&uchardet_handle_data) handleData = nullptr;
  decltype(&uchardet_data_end) dataEnd = nullptr;
  decltype(&uchardet_get_charset) charset = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return function != nullptr;
}

// nullptr when the library cannot be loaded (the package depends on it): detection then goes
// on from the letter statistics alone, without uchardet's hint.
const Uchardet* LoadUchardet() {
  static const Uchardet loaded = [] {
    Uchardet u;
    void* library = dlopen(CS_UCHARDET_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return u;
    if (!Resolve(library, "uchardet_new", u.create) || !Resolve(library, "uchardet_delete", u.destroy) ||
        !Resolve(library, "uchardet_reset", u.reset) || !Resolve(library, "uchardet_handle_data", u.handleData) ||
        !Resolve(library, "uchardet_data_end", u.dataEnd) || !Resolve(library, "uchardet_get_charset", u.charset))
      return Uchardet{};
    return u;
  }();
  return loaded.create != nullptr ? &loaded : nullptr;
}

using detect::kLanguageModelCount;
using detect::kLanguageModels;

constexpr size_t kMaxSample = 64 * 1024;
// East Asian text has far more high bytes than Latin text.
constexpr size_t kDenseHighBytesPercent = 5;

// The single-byte pages each language's files are written in; the first is its Windows page,
// the others cost a little more so that a tie goes to it.
struct LanguagePages {
  const char* language;
  unsigned pages[3];
};
constexpr LanguagePages kLanguagePages[] = {
    {"de", {1252, 850}}, {"fr", {1252, 850}},        {"es", {1252, 850}}, {"pl", {1250, 852}},
    {"cs", {1250, 852}}, {"ru", {1251, 866, 20866}}, {"el", {1253}},      {"tr", {1254}},
};
constexpr int kOtherPageCost = 4;  // one bit

// The pages of a user's language: its ANSI page and the DOS pages used beside it.
struct PageFamily {
  unsigned ansi;
  unsigned others[2];
};
constexpr PageFamily kFamilies[] = {
    {1252, {850, 437}}, {1250, {852}}, {1251, {866, 20866}}, {1253, {737, 869}}, {1254, {857}},
};
// Cost of a candidate outside the user's family: a German user's file is rarely Turkish.
constexpr int kForeignPageCost = 24;  // six bits
// Bonus for the page uchardet names; it is good at Cyrillic and Central European pages, weak
// at DOS Western pages, so only a nudge.
constexpr int kHintBonus = 8;

struct CharsetName {
  const char* name;
  unsigned codePage;
};
constexpr CharsetName kCharsetNames[] = {
    {"WINDOWS-1252", 1252},
    {"ISO-8859-1", 1252},
    {"ISO-8859-15", 1252},
    {"IBM850", 850},
    {"IBM437", 437},
    {"ISO-8859-2", 1250},
    {"WINDOWS-1250", 1250},
    {"IBM852", 852},
    {"MAC-CENTRALEUROPE", 10029},
    {"WINDOWS-1251", 1251},
    {"ISO-8859-5", 1251},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"IBM866", 866},
    {"IBM855", 855},
    {"MAC-CYRILLIC", 10007},
    {"WINDOWS-1253", 1253},
    {"ISO-8859-7", 1253},
    {"ISO-8859-9", 1254},
    {"WINDOWS-1254", 1254},
    {"WINDOWS-1255", 1255},
    {"ISO-8859-8", 1255},
    {"WINDOWS-1256", 1256},
    {"ISO-8859-6", 1256},
    {"WINDOWS-1257", 1257},
    {"ISO-8859-13", 1257},
    {"ISO-8859-4", 1257},
    {"WINDOWS-1258", 1258},
    {"TIS-620", 874},
    {"ISO-8859-11", 874},
    {"SHIFT_JIS", 932},
    {"CP932", 932},
    {"EUC-JP", 51932},
    {"ISO-2022-JP", 50220},
    {"GB18030", 936},
    {"GB2312", 936},
    {"GBK", 936},
    {"HZ-GB-2312", 52936},
    {"ISO-2022-CN", 50227},
    {"BIG5", 950},
    {"EUC-TW", 950},
    {"EUC-KR", 949},
    {"UHC", 949},
    {"CP949", 949},
    {"ISO-2022-KR", 50225},
};

bool IsMultiBytePage(unsigned codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 51932;
}

uint8_t SymbolOf(const detect::LanguageModel& model, char32_t c) {
  const auto* end = model.letters + model.letterCount;
  const auto* it = std::lower_bound(model.letters, end, c,
                                    [](const detect::LetterSymbol& l, char32_t v) { return l.codePoint < v; });
  if (it != end && it->codePoint == c) return it->symbol;
  if (c == ' ' || (c >= '\t' && c <= '\r')) return detect::kSpace;
  if (c >= '0' && c <= '9') return detect::kDigit;
  if (c < 0x80)
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? detect::kOtherLetter
           : c >= 0x20 && c < 0x7F                ? detect::kAsciiPunctuation
                                                  : detect::kControl;
  switch (util::Icu().u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return detect::kOtherLetter;
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return detect::kOtherPunctuation;
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK: return detect::kOtherSymbol;
    default: return detect::kControl;  // controls, format characters, unassigned, U+FFFD's kin
  }
}

uint8_t CaseOf(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? 1 : c >= 'A' && c <= 'Z' ? 2 : 0;
  const util::IcuApi& icu = util::Icu();
  const auto u = static_cast<UChar32>(c);
  return icu.u_islower(u) ? 1 : icu.u_isupper(u) ? 2 : 0;
}

unsigned AnsiPageOf(std::string_view language) {
  std::string locale(language);
  std::replace(locale.begin(), locale.end(), '-', '_');
  return text::AnsiCodePageForLocale(locale);
}

const PageFamily* FamilyOf(unsigned ansiPage) {
  for (const PageFamily& family : kFamilies)
    if (family.ansi == ansiPage) return &family;
  return nullptr;
}

bool InFamily(const PageFamily* family, unsigned codePage) {
  return family == nullptr || family->ansi == codePage ||
         std::find(std::begin(family->others), std::end(family->others), codePage) != std::end(family->others);
}

// Whether every byte from `i` on fits the multi-byte structure; `lead` tells lead bytes,
// `trail` trail bytes, `single` the high bytes that stand alone.
template <typename Lead, typename Trail, typename Single>
bool WellFormed(std::string_view bytes, Lead lead, Trail trail, Single single) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    if (b < 0x80 || single(b)) continue;
    if (!lead(b)) return false;
    if (i + 1 == n) return true;  // cut off by the end of the sample
    if (!trail(p[i + 1])) return false;
    ++i;
  }
  return true;
}

}  // namespace

unsigned CodePageOfCharsetName(std::string_view name) {
  for (const CharsetName& entry : kCharsetNames)
    if (name == entry.name) return entry.codePage;
  return 0;
}

bool IsWellFormedMultiByte(unsigned codePage, std::string_view bytes) {
  auto in = [](unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  switch (codePage) {
    case 932:
      return WellFormed(
          bytes, [&](unsigned char b) { return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC); },
          [&](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC); },
          [&](unsigned char b) { return in(b, 0xA1, 0xDF); });
    case 936:
      return WellFormed(
          bytes, [&](unsigned char b) { return in(b, 0x81, 0xFE); },
          [&](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE); },
          [](unsigned char b) { return b == 0x80; });
    case 949:
      return WellFormed(
          bytes, [&](unsigned char b) { return in(b, 0x81, 0xFE); },
          [&](unsigned char b) { return in(b, 0x41, 0x5A) || in(b, 0x61, 0x7A) || in(b, 0x81, 0xFE); },
          [](unsigned char) { return false; });
    case 950:
      return WellFormed(
          bytes, [&](unsigned char b) { return in(b, 0x81, 0xFE); },
          [&](unsigned char b) { return in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE); }, [](unsigned char) { return false; });
    case 51932: {
      // EUC-JP: A1-FE pairs, 8E with a half-width katakana, 8F with a pair (three bytes).
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
      const size_t n = bytes.size();
      for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) continue;
        const size_t length = b == 0x8F ? 3 : 2;
        if (!(in(b, 0xA1, 0xFE) || b == 0x8E || b == 0x8F)) return false;
        for (size_t k = 1; k < length; ++k) {
          if (i + k == n) return true;
          if (!(b == 0x8E ? in(p[i + k], 0xA1, 0xDF) : in(p[i + k], 0xA1, 0xFE))) return false;
        }
        i += length - 1;
      }
      return true;
    }
    default: return false;
  }
}

std::string LocaleLanguage() {
  const char* value = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(variable);
    if (value != nullptr && *value != '\0') break;
  }
  if (value == nullptr) return {};
  const std::string_view locale(value);
  std::string language(locale.substr(0, locale.find_first_of("_.@")));
  if (language == "C" || language == "POSIX") return {};
  if (language == "zh") {
    const std::string_view territory = locale.size() >= 5 && locale[2] == '_' ? locale.substr(3, 2) : "CN";
    return territory == "TW" || territory == "HK" ? "zh-TW" : "zh-CN";
  }
  return language;
}

CharsetDetector::CharsetDetector(std::string_view localeLanguage)
    : defaultPage_(localeLanguage.empty() ? 1252 : AnsiPageOf(localeLanguage)) {
  // No preference among single-byte pages for a user whose own page is none of them
  // (Japanese, ...).
  const PageFamily* userFamily = localeLanguage.empty() ? nullptr : FamilyOf(defaultPage_);

  for (size_t l = 0; l < kLanguageModelCount; ++l) {
    const detect::LanguageModel& model = kLanguageModels[l];
    Language& language = languages_.emplace_back();
    for (size_t i = 0; i < language.bigram.size(); ++i) language.bigram[i] = detect::Cost(model.bigrams[i]);
    for (size_t i = 0; i < language.cases.size(); ++i) language.cases[i] = detect::Cost(model.cases[i]);
  }

  for (const LanguagePages& entry : kLanguagePages) {
    size_t l = 0;
    while (l < kLanguageModelCount && std::strcmp(kLanguageModels[l].language, entry.language) != 0) ++l;
    if (l == kLanguageModelCount) continue;
    for (size_t k = 0; k < std::size(entry.pages) && entry.pages[k] != 0; ++k) {
      const unsigned codePage = entry.pages[k];
      const Page* page = FindPage(codePage);
      if (page == nullptr) {
        Page& added = pages_.emplace_back();
        added.codePage = codePage;
        std::string high(128, '\0');
        for (int b = 0; b < 128; ++b) high[b] = static_cast<char>(0x80 + b);
        const std::u16string text = text::BytesToText(codePage, high);
        for (int b = 0; b < 128; ++b) added.upper[b] = b < static_cast<int>(text.size()) ? text[b] : u'\uFFFD';
        page = &added;
      }
      Candidate candidate{};
      candidate.codePage = codePage;
      candidate.language = static_cast<unsigned>(l);
      candidate.prior = (k > 0 ? kOtherPageCost : 0) + (InFamily(userFamily, codePage) ? 0 : kForeignPageCost);
      for (int b = 0; b < 256; ++b) {
        const char32_t c = b < 0x80 ? static_cast<char32_t>(b) : page->upper[b - 0x80];
        candidate.symbol[b] = SymbolOf(kLanguageModels[l], c);
        candidate.letterCase[b] = CaseOf(c);
      }
      candidates_.push_back(candidate);
    }
  }
  costs_.resize(candidates_.size());
  asciiCosts_.resize(languages_.size());
  positions_.resize(kMaxSample);
}

CharsetDetector::~CharsetDetector() {
  if (uchardet_ != nullptr) LoadUchardet()->destroy(static_cast<uchardet_t>(uchardet_));
}

const CharsetDetector::Page* CharsetDetector::FindPage(unsigned codePage) const {
  for (const Page& page : pages_)
    if (page.codePage == codePage) return &page;
  return nullptr;
}

bool CharsetDetector::SameText(unsigned pageA, unsigned pageB, const std::array<bool, 128>& present) const {
  if (pageA == pageB) return true;
  const Page* a = FindPage(pageA);
  const Page* b = FindPage(pageB);
  if (a == nullptr || b == nullptr) return false;
  for (int i = 0; i < 128; ++i)
    if (present[i] && a->upper[i] != b->upper[i]) return false;
  return true;
}

DetectedPage CharsetDetector::Detect(std::string_view sample) {
  if (sample.size() > kMaxSample) sample = sample.substr(0, kMaxSample);
  const bool ascii = std::all_of(sample.begin(), sample.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return {defaultPage_, 1.0};  // every ANSI page reads ASCII alike

  // uchardet's multi-byte probers are what it is needed for, and it is slow: it sees only a
  // sample that an East Asian page can read at all, and in which high bytes are frequent or
  // the single-byte pages are unsure. (Latin text is often well-formed Shift-JIS or GBK, a
  // letter after each accented one; Cyrillic and Greek text nearly always has a lone high
  // byte before a blank, which no such page allows.)
  bool multiByte = false;
  for (unsigned page : {932u, 936u, 949u, 950u, 51932u}) multiByte = multiByte || IsWellFormedMultiByte(page, sample);
  const size_t high =
      static_cast<size_t>(std::count_if(sample.begin(), sample.end(), [](char c) { return (c & 0x80) != 0; }));
  DetectedPage singleByte;
  if (!multiByte || high * 100 < sample.size() * kDenseHighBytesPercent) {
    singleByte = DetectSingleByte(sample, 0);
    if (!multiByte || singleByte.codePage != 0) return singleByte;
  }
  const Uchardet* library = LoadUchardet();
  if (uchardet_ == nullptr && library != nullptr) uchardet_ = library->create();
  unsigned hint = 0;
  if (uchardet_ != nullptr) {
    auto* ud = static_cast<uchardet_t>(uchardet_);
    library->reset(ud);
    if (library->handleData(ud, sample.data(), sample.size()) == 0) {
      library->dataEnd(ud);
      hint = CodePageOfCharsetName(library->charset(ud));
    }
  }
  if (IsMultiBytePage(hint) && IsWellFormedMultiByte(hint, sample)) return {hint, 0.9};
  return DetectSingleByte(sample, hint);
}

DetectedPage CharsetDetector::DetectSingleByte(std::string_view sample, unsigned hintPage) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(sample.data());
  std::array<bool, 128> present{};
  for (unsigned char b : sample)
    if (b >= 0x80) present[b - 0x80] = true;

  // Transitions between two ASCII bytes cost the same under every page of a language: they
  // are summed once per language, and each candidate adds only those that touch a high byte.
  for (size_t l = 0; l < languages_.size(); ++l) {
    const Language& language = languages_[l];
    const Candidate* any = nullptr;
    for (const Candidate& candidate : candidates_)
      if (candidate.language == l) any = &candidate;
    int cost = 0;
    unsigned previous = detect::kSpace, previousCase = 0;
    if (any != nullptr)
      for (size_t i = 0; i < sample.size(); ++i) {
        const unsigned b = bytes[i];
        const unsigned symbol = any->symbol[b], letterCase = any->letterCase[b];
        if (b < 0x80 && (i == 0 || bytes[i - 1] < 0x80))
          cost +=
              language.bigram[previous * detect::kSymbolCount + symbol] + language.cases[previousCase * 3 + letterCase];
        previous = symbol;
        previousCase = letterCase;
      }
    asciiCosts_[l] = cost;
  }
  // Positions whose transition touches a high byte: the only ones where candidates of one
  // language differ.
  size_t touching = 0;
  for (size_t i = 0; i < sample.size(); ++i)
    if (bytes[i] >= 0x80 || (i > 0 && bytes[i - 1] >= 0x80)) positions_[touching++] = static_cast<uint16_t>(i);
  for (size_t c = 0; c < candidates_.size(); ++c) {
    const Candidate& candidate = candidates_[c];
    const Language& language = languages_[candidate.language];
    int cost = asciiCosts_[candidate.language] + candidate.prior - (candidate.codePage == hintPage ? kHintBonus : 0);
    for (size_t k = 0; k < touching; ++k) {
      const size_t i = positions_[k];
      const unsigned previous = i == 0 ? unsigned{detect::kSpace} : candidate.symbol[bytes[i - 1]];
      const unsigned previousCase = i == 0 ? 0u : candidate.letterCase[bytes[i - 1]];
      cost += language.bigram[previous * detect::kSymbolCount + candidate.symbol[bytes[i]]] +
              language.cases[previousCase * 3 + candidate.letterCase[bytes[i]]];
    }
    costs_[c] = cost;
  }

  size_t best = 0;
  for (size_t c = 1; c < candidates_.size(); ++c)
    if (costs_[c] < costs_[best]) best = c;
  // The runner-up is the best candidate that reads the sample differently: one that gives the
  // same text is no rival.
  int rival = -1;
  for (size_t c = 0; c < candidates_.size(); ++c)
    if (!SameText(candidates_[c].codePage, candidates_[best].codePage, present) &&
        (rival < 0 || costs_[c] < costs_[rival]))
      rival = static_cast<int>(c);
  double confidence = 1.0;
  if (rival >= 0) {
    const double marginBits = (costs_[rival] - costs_[best]) / 4.0;
    confidence = 1.0 / (1.0 + std::exp2(-marginBits));
  }
  if (confidence < kMinConfidence) return {0, confidence};
  return {candidates_[best].codePage, confidence};
}

std::function<unsigned(std::string_view sample)> AutomaticPageDetector() {
  // Its tables are made at the first legacy file that needs them, not for every run.
  auto detector = std::make_shared<std::unique_ptr<CharsetDetector>>();
  return [detector](std::string_view sample) {
    if (!*detector) *detector = std::make_unique<CharsetDetector>(LocaleLanguage());
    return (*detector)->Detect(sample).codePage;
  };
}

}  // namespace codeshift
