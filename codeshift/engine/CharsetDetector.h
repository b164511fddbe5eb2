// The "Automatic" source code page: guesses the legacy code page of a text file that is known
// not to be UTF-8 or UTF-16 (the caller recognises byte-order marks and Unicode content).
// uchardet names East Asian multi-byte pages; single-byte pages (Western, Central European,
// Cyrillic, Greek, Turkish, with their DOS neighbours that uchardet confuses) are scored by
// how plausible the decoded text is in each language, weighed by the user's language.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace codeshift {

struct DetectedPage {
  unsigned codePage = 0;  ///< 0: cannot tell with confidence
  double confidence = 0;  ///< 0..1
};

class CharsetDetector {
 public:
  /// `localeLanguage` such as "de", "ru", "ja", "zh-TW" (LocaleLanguage()): its code pages
  /// are preferred, and pure ASCII is given its ANSI page. Empty: no preference, ANSI 1252.
  explicit CharsetDetector(std::string_view localeLanguage = {});
  ~CharsetDetector();
  CharsetDetector(const CharsetDetector&) = delete;
  CharsetDetector& operator=(const CharsetDetector&) = delete;

  /// A detector for another thread: the same tables (shared, never changed after they are
  /// made), its own working state. It answers every sample as this one does.
  std::unique_ptr<CharsetDetector> Twin() const;

  /// The code page of a file whose first bytes are `sample` (up to 64 KiB are looked at).
  /// Reusable for any number of files; allocates nothing per file of its own.
  DetectedPage Detect(std::string_view sample);

  /// The ANSI code page that pure ASCII (and an empty file) is given.
  unsigned DefaultPage() const;

  /// Below this confidence Detect answers 0.
  static constexpr double kMinConfidence = 0.75;

 private:
  struct Tables;
  explicit CharsetDetector(std::shared_ptr<const Tables> tables);

  DetectedPage DetectSingleByte(std::string_view sample, unsigned hintPage);

  std::shared_ptr<const Tables> tables_;
  std::vector<int> costs_;               // per candidate, reused by every Detect
  std::vector<int> asciiCosts_;          // per language: transitions between ASCII bytes
  std::vector<uint16_t> pairCounts_;     // per pair of bytes: how often it follows in the sample
  std::vector<uint16_t> distinctPairs_;  // the pairs that occur, each once
  std::vector<uint8_t> highBytes_;       // the distinct high bytes of the sample
  void* uchardet_ = nullptr;
};

/// The Windows code page of a charset name that uchardet reports (e.g. "WINDOWS-1252",
/// "IBM866", "SHIFT_JIS"); 0 for ASCII, Unicode forms and names without one.
unsigned CodePageOfCharsetName(std::string_view name);

/// True when `bytes` are well-formed in the multi-byte page (932, 936, 949, 950, 51932);
/// a character cut off by the end of the sample is allowed.
bool IsWellFormedMultiByte(unsigned codePage, std::string_view bytes);

/// The user's language from LC_ALL, then LC_CTYPE or LC_MESSAGES, then LANG: "de_DE.UTF-8"
/// gives "de", "zh_TW.Big5" gives "zh-TW", "zh_CN" "zh-CN"; "C", "POSIX" or unset give "".
std::string LocaleLanguage();

/// The detectors of the "Automatic" code page for one run, weighed by the user's language:
/// each call makes one for a thread, which tells the page of a legacy sample, or 0 when it
/// cannot be told with confidence. They share their tables, made at the first legacy file
/// that needs them.
std::function<std::function<unsigned(std::string_view sample)>()> AutomaticPageDetectors();

}  // namespace codeshift
