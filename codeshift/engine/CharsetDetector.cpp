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

// The characters of bytes 0x80..0xFF of the pages above, as text::BytesToText reads them (a
// test holds them to it): asking the converter would build each page's whole table, which
// cost a run with "Automatic" more than its files' detection.
struct HighHalf {
  unsigned codePage;
  char16_t characters[128];
};
// clang-format off
constexpr HighHalf kHighHalves[] = {
    {1252,
     {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
      0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
      0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
      0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
      0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
      0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
      0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
      0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
      0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
      0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
      0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
      0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
      0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF}},
    {850,
     {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
      0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
      0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
      0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
      0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
      0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
      0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
      0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
      0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
      0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0}},
    {1250,
     {0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
      0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
      0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
      0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
      0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
      0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
      0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
      0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
      0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
      0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
      0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
      0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
      0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
      0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9}},
    {852,
     {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
      0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
      0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
      0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
      0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
      0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
      0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
      0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
      0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
      0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
      0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
      0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0}},
    {1251,
     {0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
      0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
      0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
      0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
      0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
      0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
      0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
      0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
      0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
      0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
      0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
      0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
      0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
      0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
      0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F}},
    {866,
     {0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
      0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
      0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
      0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
      0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
      0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
      0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
      0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0}},
    {20866,
     {0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
      0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
      0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
      0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
      0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
      0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
      0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
      0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
      0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
      0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
      0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
      0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
      0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
      0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
      0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
      0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A}},
    {1253,
     {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x0088, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x0098, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F,
      0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
      0x00A8, 0x00A9, 0xF8F9, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
      0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,
      0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,
      0x0390, 0x0391, 0x0392, 0x0393, 0x0394, 0x0395, 0x0396, 0x0397,
      0x0398, 0x0399, 0x039A, 0x039B, 0x039C, 0x039D, 0x039E, 0x039F,
      0x03A0, 0x03A1, 0xF8FA, 0x03A3, 0x03A4, 0x03A5, 0x03A6, 0x03A7,
      0x03A8, 0x03A9, 0x03AA, 0x03AB, 0x03AC, 0x03AD, 0x03AE, 0x03AF,
      0x03B0, 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7,
      0x03B8, 0x03B9, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BE, 0x03BF,
      0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C5, 0x03C6, 0x03C7,
      0x03C8, 0x03C9, 0x03CA, 0x03CB, 0x03CC, 0x03CD, 0x03CE, 0xF8FB}},
    {1254,
     {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,
      0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
      0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
      0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
      0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
      0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
      0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
      0x011E, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
      0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
      0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
      0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
      0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
      0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF}},
};
// clang-format on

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

std::span<const char16_t> HighHalfOf(unsigned codePage) {
  for (const HighHalf& page : kHighHalves)
    if (page.codePage == codePage) return page.characters;
  return {};
}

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
        const std::span<const char16_t> known = HighHalfOf(codePage);
        std::u16string text(known.begin(), known.end());
        if (known.empty()) {  // a page without its characters above: the converter reads them
          std::string high(128, '\0');
          for (int b = 0; b < 128; ++b) high[b] = static_cast<char>(0x80 + b);
          text = text::BytesToText(codePage, high);
        }
        for (int b = 0; b < 128; ++b) added.upper[b] = b < static_cast<int>(text.size()) ? text[b] : u'\uFFFD';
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
