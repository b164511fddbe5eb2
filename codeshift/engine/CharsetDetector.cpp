// Code page detection: uchardet for the multi-byte pages, letter statistics for single-byte ones.
#include "codeshift/engine/CharsetDetector.h"

#include "codeshift/engine/CharsetDetectorModel.h"
#include "text/CodePages.h"
#include "text/SbcsTables.h"
#include "util/Icu.h"

#include <dlfcn.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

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
// A pair of bytes is counted in 16 bits: a sample holds at most 65535 transitions (and as
// many distinct pairs).
static_assert(kMaxSample - 1 <= std::numeric_limits<uint16_t>::max());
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

// What the detectors of one run share: made once, read only afterwards.
struct CharsetDetector::Tables {
  struct Candidate {
    unsigned codePage;
    unsigned language;  // index into languages
    unsigned page;      // index into pages
    int prior;          // cost in quarter bits
    std::array<uint8_t, 256> symbol;
    std::array<uint8_t, 256> letterCase;
  };
  struct Language {
    std::array<int16_t, 64 * 64> bigram;
    std::array<int16_t, 9> cases;
    std::array<uint8_t, 128> asciiSymbol;  // the same under each of the language's pages
  };
  struct Page {
    unsigned codePage;
    std::array<char16_t, 128> upper;  // the characters of bytes 0x80..0xFF
  };

  explicit Tables(std::string_view localeLanguage);
  const Page* FindPage(unsigned codePage) const {
    for (const Page& page : pages)
      if (page.codePage == codePage) return &page;
    return nullptr;
  }

  std::vector<Language> languages;
  std::vector<Candidate> candidates;
  std::vector<Page> pages;
  std::array<uint8_t, 128> asciiCase{};
  unsigned defaultPage = 1252;
};

CharsetDetector::Tables::Tables(std::string_view localeLanguage)
    : defaultPage(localeLanguage.empty() ? 1252 : AnsiPageOf(localeLanguage)) {
  // No preference among single-byte pages for a user whose own page is none of them
  // (Japanese, ...).
  const PageFamily* userFamily = localeLanguage.empty() ? nullptr : FamilyOf(defaultPage);

  for (size_t l = 0; l < kLanguageModelCount; ++l) {
    const detect::LanguageModel& model = kLanguageModels[l];
    Language& language = languages.emplace_back();
    for (size_t i = 0; i < language.bigram.size(); ++i) language.bigram[i] = detect::Cost(model.bigrams[i]);
    for (size_t i = 0; i < language.cases.size(); ++i) language.cases[i] = detect::Cost(model.cases[i]);
    for (int b = 0; b < 128; ++b) language.asciiSymbol[b] = SymbolOf(model, static_cast<char32_t>(b));
  }
  for (int b = 0; b < 128; ++b) asciiCase[b] = CaseOf(static_cast<char32_t>(b));

  for (const LanguagePages& entry : kLanguagePages) {
    size_t l = 0;
    while (l < kLanguageModelCount && std::strcmp(kLanguageModels[l].language, entry.language) != 0) ++l;
    if (l == kLanguageModelCount) continue;
    for (size_t k = 0; k < std::size(entry.pages) && entry.pages[k] != 0; ++k) {
      const unsigned codePage = entry.pages[k];
      const Page* page = FindPage(codePage);
      if (page == nullptr) {
        Page& added = pages.emplace_back();
        added.codePage = codePage;
        // The built-in characters, not the page's whole table: building the tables of every
        // scored page cost a run with "Automatic" more than its files' detection.
        std::array<char16_t, 256> characters{};
        if (text::SbcsCharacters(codePage, characters)) {
          std::copy_n(characters.begin() + 128, 128, added.upper.begin());
        } else {  // not a built-in single-byte page: the converter reads the bytes
          std::string high(128, '\0');
          for (int b = 0; b < 128; ++b) high[b] = static_cast<char>(0x80 + b);
          const std::u16string text = text::BytesToText(codePage, high);
          for (int b = 0; b < 128; ++b) added.upper[b] = b < static_cast<int>(text.size()) ? text[b] : u'\uFFFD';
        }
        page = &added;
      }
      Candidate candidate{};
      candidate.codePage = codePage;
      candidate.language = static_cast<unsigned>(l);
      candidate.page = static_cast<unsigned>(page - pages.data());
      candidate.prior = (k > 0 ? kOtherPageCost : 0) + (InFamily(userFamily, codePage) ? 0 : kForeignPageCost);
      for (int b = 0; b < 256; ++b) {
        const char32_t c = b < 0x80 ? static_cast<char32_t>(b) : page->upper[b - 0x80];
        candidate.symbol[b] = SymbolOf(kLanguageModels[l], c);
        candidate.letterCase[b] = CaseOf(c);
      }
      candidates.push_back(candidate);
    }
  }
}

CharsetDetector::CharsetDetector(std::string_view localeLanguage)
    : CharsetDetector(std::make_shared<const Tables>(localeLanguage)) {}

CharsetDetector::CharsetDetector(std::shared_ptr<const Tables> tables)
    : tables_(std::move(tables)), costs_(tables_->candidates.size()), asciiCosts_(tables_->languages.size()),
      highBytes_(128) {}

CharsetDetector::~CharsetDetector() {
  if (uchardet_ != nullptr) LoadUchardet()->destroy(static_cast<uchardet_t>(uchardet_));
}

std::unique_ptr<CharsetDetector> CharsetDetector::Twin() const {
  return std::unique_ptr<CharsetDetector>(new CharsetDetector(tables_));
}

unsigned CharsetDetector::DefaultPage() const { return tables_->defaultPage; }

DetectedPage CharsetDetector::Detect(std::string_view sample) {
  if (sample.size() > kMaxSample) sample = sample.substr(0, kMaxSample);
  // One pass the compiler turns into vector code (std::count_if is not).
  size_t high = 0;
  for (const char c : sample) high += static_cast<unsigned char>(c) >> 7;
  if (high == 0) return {tables_->defaultPage, 1.0};  // ASCII: every ANSI page reads it alike

  // uchardet's multi-byte probers are what it is needed for, and it is slow: it sees only a
  // sample that an East Asian page can read at all, and in which high bytes are frequent or
  // the single-byte pages are unsure. (Latin text is often well-formed Shift-JIS or GBK, a
  // letter after each accented one; Cyrillic and Greek text nearly always has a lone high
  // byte before a blank, which no such page allows.)
  bool multiByte = false;
  for (unsigned page : {932u, 936u, 949u, 950u, 51932u}) multiByte = multiByte || IsWellFormedMultiByte(page, sample);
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
  // A sample's cost under a candidate is the sum of its transitions' costs, and a transition's
  // cost depends only on the two bytes it joins: each pair of bytes that occurs is scored once,
  // times how often it occurs. Transitions between two ASCII bytes cost the same under every
  // page of a language, so they are summed once per language.
  const Tables& t = *tables_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sample.data());
  const size_t n = sample.size();  // 1..kMaxSample
  if (pairCounts_.empty()) {       // once: a detector that is only twinned needs none
    pairCounts_.resize(size_t{1} << 16);
    distinctPairs_.resize(size_t{1} << 16);
  }
  // Counted without a branch: each pair is also written to the list, which moves on only at
  // its first place.
  uint16_t* counts = pairCounts_.data();
  uint16_t* pairs = distinctPairs_.data();
  size_t found = 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned pair = bytes[i - 1] << 8 | bytes[i];
    pairs[found] = static_cast<uint16_t>(pair);
    found += counts[pair]++ == 0;
  }

  std::fill(asciiCosts_.begin(), asciiCosts_.end(), 0);
  for (size_t c = 0; c < t.candidates.size(); ++c)
    costs_[c] = t.candidates[c].prior - (t.candidates[c].codePage == hintPage ? kHintBonus : 0);
  std::array<bool, 128> present{};
  // A pair from the previous byte to this one; the first byte follows a blank.
  const auto score = [&](unsigned a, unsigned b, bool first, int count) {
    if (b < 0x80 && (first || a < 0x80)) {
      for (size_t l = 0; l < t.languages.size(); ++l) {
        const Tables::Language& language = t.languages[l];
        const unsigned from = first ? unsigned{detect::kSpace} : language.asciiSymbol[a];
        const unsigned fromCase = first ? 0u : t.asciiCase[a];
        asciiCosts_[l] += count * (language.bigram[from * detect::kSymbolCount + language.asciiSymbol[b]] +
                                   language.cases[fromCase * 3 + t.asciiCase[b]]);
      }
      return;
    }
    if (b >= 0x80) present[b - 0x80] = true;
    for (size_t c = 0; c < t.candidates.size(); ++c) {
      const Tables::Candidate& candidate = t.candidates[c];
      const Tables::Language& language = t.languages[candidate.language];
      const unsigned from = first ? unsigned{detect::kSpace} : candidate.symbol[a];
      const unsigned fromCase = first ? 0u : candidate.letterCase[a];
      costs_[c] += count * (language.bigram[from * detect::kSymbolCount + candidate.symbol[b]] +
                            language.cases[fromCase * 3 + candidate.letterCase[b]]);
    }
  };
  score(0, bytes[0], true, 1);
  // Each count is cleared for the next sample.
  for (size_t k = 0; k < found; ++k) {
    const unsigned pair = pairs[k];
    const int count = counts[pair];
    counts[pair] = 0;
    score(pair >> 8, pair & 0xFF, false, count);
  }
  for (size_t c = 0; c < t.candidates.size(); ++c) costs_[c] += asciiCosts_[t.candidates[c].language];

  size_t best = 0;
  for (size_t c = 1; c < t.candidates.size(); ++c)
    if (costs_[c] < costs_[best]) best = c;
  // The runner-up is the best candidate that reads the sample differently: one that gives the
  // same text is no rival.
  size_t distinct = 0;
  for (unsigned b = 0; b < 128; ++b)
    if (present[b]) highBytes_[distinct++] = static_cast<uint8_t>(b);
  const auto sameText = [&](const Tables::Candidate& x, const Tables::Candidate& y) {
    if (x.codePage == y.codePage) return true;
    const Tables::Page& a = t.pages[x.page];
    const Tables::Page& b = t.pages[y.page];
    for (size_t k = 0; k < distinct; ++k)
      if (a.upper[highBytes_[k]] != b.upper[highBytes_[k]]) return false;
    return true;
  };
  int rival = -1;
  for (size_t c = 0; c < t.candidates.size(); ++c)
    if (!sameText(t.candidates[c], t.candidates[best]) && (rival < 0 || costs_[c] < costs_[rival]))
      rival = static_cast<int>(c);
  double confidence = 1.0;
  if (rival >= 0) {
    const double marginBits = (costs_[rival] - costs_[best]) / 4.0;
    confidence = 1.0 / (1.0 + std::exp2(-marginBits));
  }
  if (confidence < kMinConfidence) return {0, confidence};
  return {t.candidates[best].codePage, confidence};
}

std::function<std::function<unsigned(std::string_view sample)>()> AutomaticPageDetectors() {
  // The tables are made at the first legacy file that needs them, not for every run, and once
  // for all of the run's threads: each thread's detector is a twin of the first.
  struct Shared {
    std::once_flag made;
    std::unique_ptr<CharsetDetector> first;
  };
  auto shared = std::make_shared<Shared>();
  return [shared] {
    auto own = std::make_shared<std::unique_ptr<CharsetDetector>>();
    return [shared, own](std::string_view sample) {
      if (!*own) {
        std::call_once(shared->made,
                       [&shared] { shared->first = std::make_unique<CharsetDetector>(LocaleLanguage()); });
        *own = shared->first->Twin();
      }
      return (*own)->Detect(sample).codePage;
    };
  };
}

}  // namespace codeshift
