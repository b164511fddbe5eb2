// The table of supported Windows code pages, their system names and the default ANSI code
// page of the user's language.
#include "text/CodePages.h"
#include "util/Utf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace text {
namespace {

// Every Windows code page that ICU converts with the same mapping, ascending by number.
// Descriptions are the desktop's own names for them.
constexpr CodePageInfo kCodePages[] = {
    {37, "ibm-37_P100-1995", "IBM EBCDIC - U.S./Canada"},
    {437, "ibm-437_P100-1995", "OEM - United States"},
    {500, "ibm-500_P100-1995", "IBM EBCDIC - International"},
    {720, "ibm-720_P100-1997", "Arabic - Transparent ASMO"},
    {737, "ibm-737_P100-1997", "OEM - Greek 437G"},
    {775, "ibm-775_P100-1996", "OEM - Baltic"},
    {850, "ibm-850_P100-1995", "OEM - Multilingual Latin I"},
    {852, "ibm-852_P100-1995", "OEM - Latin II"},
    {855, "ibm-855_P100-1995", "OEM - Cyrillic"},
    {857, "ibm-857_P100-1995", "OEM - Turkish"},
    {858, "ibm-858_P100-1997", "OEM - Multilingual Latin I + Euro"},
    {860, "ibm-860_P100-1995", "OEM - Portuguese"},
    {861, "ibm-861_P100-1995", "OEM - Icelandic"},
    {862, "ibm-862_P100-1995", "OEM - Hebrew"},
    {863, "ibm-863_P100-1995", "OEM - Canadian French"},
    {864, "ibm-864_X110-1999", "OEM - Arabic"},
    {865, "ibm-865_P100-1995", "OEM - Nordic"},
    {866, "ibm-866_P100-1995", "OEM - Russian"},
    {869, "ibm-869_P100-1995", "OEM - Modern Greek"},
    {870, "ibm-870_P100-1995", "IBM EBCDIC - Multilingual/ROECE (Latin-2)"},
    {874, "windows-874-2000", "ANSI/OEM - Thai"},
    {875, "ibm-875_P100-1995", "IBM EBCDIC - Modern Greek"},
    {932, "ibm-943_P15A-2003", "ANSI/OEM - Japanese Shift-JIS"},
    {936, "windows-936-2000", "ANSI/OEM - Simplified Chinese GBK"},
    {949, "windows-949-2000", "ANSI/OEM - Korean"},
    {950, "windows-950-2000", "ANSI/OEM - Traditional Chinese Big5"},
    {1026, "ibm-1026_P100-1995", "IBM EBCDIC - Turkish (Latin-5)"},
    {1047, "ibm-1047_P100-1995", "IBM EBCDIC - Latin-1/Open System"},
    {1140, "ibm-1140_P100-1997", "IBM EBCDIC - U.S./Canada (37 + Euro)"},
    {1141, "ibm-1141_P100-1997", "IBM EBCDIC - Germany (20273 + Euro)"},
    {1142, "ibm-1142_P100-1997", "IBM EBCDIC - Denmark/Norway (20277 + Euro)"},
    {1143, "ibm-1143_P100-1997", "IBM EBCDIC - Finland/Sweden (20278 + Euro)"},
    {1144, "ibm-1144_P100-1997", "IBM EBCDIC - Italy (20280 + Euro)"},
    {1145, "ibm-1145_P100-1997", "IBM EBCDIC - Latin America/Spain (20284 + Euro)"},
    {1146, "ibm-1146_P100-1997", "IBM EBCDIC - United Kingdom (20285 + Euro)"},
    {1147, "ibm-1147_P100-1997", "IBM EBCDIC - France (20297 + Euro)"},
    {1148, "ibm-1148_P100-1997", "IBM EBCDIC - International (500 + Euro)"},
    {1149, "ibm-1149_P100-1997", "IBM EBCDIC - Icelandic (20871 + Euro)"},
    {1200, "UTF-16LE", "Unicode"},
    {1201, "UTF-16BE", "Unicode - Big-Endian"},
    {1250, "ibm-5346_P100-1998", "ANSI - Central Europe"},
    {1251, "ibm-5347_P100-1998", "ANSI - Cyrillic"},
    {1252, "ibm-5348_P100-1997", "ANSI - Latin I"},
    {1253, "ibm-5349_P100-1998", "ANSI - Greek"},
    {1254, "ibm-5350_P100-1998", "ANSI - Turkish"},
    {1255, "ibm-9447_P100-2002", "ANSI - Hebrew"},
    {1256, "ibm-9448_X100-2005", "ANSI - Arabic"},
    {1257, "ibm-9449_P100-2002", "ANSI - Baltic"},
    {1258, "ibm-5354_P100-1998", "ANSI/OEM - Viet Nam"},
    {10000, "macos-0_2-10.2", "MAC - Roman"},
    {10006, "macos-6_2-10.4", "MAC - Greek I"},
    {10007, "macos-7_3-10.2", "MAC - Cyrillic"},
    {10029, "macos-29-10.2", "MAC - Latin II"},
    {10081, "macos-35-10.2", "MAC - Turkish"},
    {20127, "US-ASCII", "US-ASCII"},
    {20273, "ibm-273_P100-1995", "IBM EBCDIC - Germany"},
    {20277, "ibm-277_P100-1995", "IBM EBCDIC - Denmark/Norway"},
    {20278, "ibm-278_P100-1995", "IBM EBCDIC - Finland/Sweden"},
    {20280, "ibm-280_P100-1995", "IBM EBCDIC - Italy"},
    {20284, "ibm-284_P100-1995", "IBM EBCDIC - Latin America/Spain"},
    {20285, "ibm-285_P100-1995", "IBM EBCDIC - United Kingdom"},
    {20290, "ibm-290_P100-1995", "IBM EBCDIC - Japanese Katakana Extended"},
    {20297, "ibm-297_P100-1995", "IBM EBCDIC - France"},
    {20420, "ibm-420_X120-1999", "IBM EBCDIC - Arabic"},
    {20424, "ibm-424_P100-1995", "IBM EBCDIC - Hebrew"},
    {20838, "ibm-838_P100-1995", "IBM EBCDIC - Thai"},
    {20866, "ibm-878_P100-1996", "Russian - KOI8"},
    {20871, "ibm-871_P100-1995", "IBM EBCDIC - Icelandic"},
    {21025, "ibm-1025_P100-1995", "IBM EBCDIC - Cyrillic (Serbian, Bulgarian)"},
    {21866, "ibm-1168_P100-2002", "Ukrainian (KOI8-U)"},
    {28591, "ISO-8859-1", "ISO 8859-1 Latin I"},
    {28592, "ibm-912_P100-1995", "ISO 8859-2 Central Europe"},
    {28593, "ibm-913_P100-2000", "ISO 8859-3 Latin 3"},
    {28594, "ibm-914_P100-1995", "ISO 8859-4 Baltic"},
    {28595, "ibm-915_P100-1995", "ISO 8859-5 Cyrillic"},
    {28596, "ibm-1089_P100-1995", "ISO 8859-6 Arabic"},
    {28597, "ibm-9005_X110-2007", "ISO 8859-7 Greek"},
    {28598, "ibm-5012_P100-1999", "ISO 8859-8 Hebrew: Visual Ordering"},
    {28599, "ibm-920_P100-1995", "ISO 8859-9 Latin 5"},
    {28603, "ibm-921_P100-1995", "ISO 8859-13 Latin 7"},
    {28605, "ibm-923_P100-1998", "ISO 8859-15 Latin 9"},
    {38598, "ibm-5012_P100-1999", "ISO 8859-8 Hebrew: Logical Ordering"},
    {50220, "ISO_2022,locale=ja,version=0", "ISO 2022 Japanese with no halfwidth Katakana"},
    {50221, "ISO_2022,locale=ja,version=1", "ISO 2022 Japanese with halfwidth Katakana"},
    {50222, "ISO_2022,locale=ja,version=3", "ISO 2022 Japanese JIS X 0201-1989"},
    {50225, "ISO_2022,locale=ko,version=0", "ISO 2022 Korean"},
    {50227, "ISO_2022,locale=zh,version=0", "ISO 2022 Simplified Chinese"},
    {51932, "euc-jp-2007", "EUC - Japanese"},
    {51936, "ibm-1383_P110-1999", "EUC - Simplified Chinese"},
    {51949, "ibm-970_P110_P110-2006_U2", "EUC - Korean"},
    {52936, "HZ", "HZ-GB2312 Simplified Chinese"},
    {54936, "gb18030", "GB18030 Simplified Chinese (4 Byte)"},
    {57002, "ISCII,version=0", "ISCII Devanagari"},
    {57003, "ISCII,version=1", "ISCII Bengali"},
    {57004, "ISCII,version=5", "ISCII Tamil"},
    {57005, "ISCII,version=6", "ISCII Telugu"},
    {57006, "ISCII,version=1", "ISCII Assamese"},
    {57007, "ISCII,version=4", "ISCII Oriya"},
    {57008, "ISCII,version=7", "ISCII Kannada"},
    {57009, "ISCII,version=8", "ISCII Malayalam"},
    {57010, "ISCII,version=3", "ISCII Gujarati"},
    {57011, "ISCII,version=2", "ISCII Punjabi"},
    {65000, "UTF-7", "UTF-7"},
    {65001, "UTF-8", "UTF-8"},
};

// Pairs a language code, as found before '_', '.' or '@' in a locale name, with its ANSI code
// page.
struct LanguagePage {
  const char* language;
  unsigned codePage;
};

// Matched by exact language, and each language appears once, so order does not change the result;
// "cs" gives 1250, which kCodePages names "ANSI - Central Europe". "zh" is settled before this
// table is read.
constexpr LanguagePage kAnsiPages[] = {
    {"cs", 1250}, {"pl", 1250}, {"hu", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250}, {"ro", 1250}, {"sq", 1250},
    {"bs", 1250}, {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"be", 1251}, {"sr", 1251}, {"mk", 1251}, {"kk", 1251},
    {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257},
    {"lv", 1257}, {"lt", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
};

}  // namespace

// lower_bound needs kCodePages ascending by Number, which the table keeps. Numbers are unique
// although some system names repeat, as for 28598 and 38598. 1000 lands on 1026, does not match
// and gives nullptr. The pointer refers into the static table.
const CodePageInfo* FindCodePage(unsigned codePage) {
  const auto it = std::lower_bound(std::begin(kCodePages), std::end(kCodePages), codePage,
                                   [](const CodePageInfo& info, unsigned n) { return info.Number < n; });
  return it != std::end(kCodePages) && it->Number == codePage ? &*it : nullptr;
}

// The whole table, ascending by number.
std::span<const CodePageInfo> SupportedCodePages() { return kCodePages; }

std::u16string CodePageSystemName(unsigned codePage) {
  const CodePageInfo* info = FindCodePage(codePage);
  // A number missing from the table or rejected by IsValidCodePage gives empty text.
  if (info == nullptr || !IsValidCodePage(codePage)) return {};
  // The number fills five columns and is followed by at least one blank, as the desktop does.
  char number[16];
  // 437 is written as "437   (" and 65001 as "65001 (".
  std::snprintf(number, sizeof number, "%-5u ", codePage);
  return util::FromUtf8(std::string(number) + "(" + info->Description + ")");
}

// The language is the text before the first '_', '.' or '@', or the whole locale when none occurs.
// "ru_RU.UTF-8" gives "ru" and 1251, and "sr_RS@latin" gives "sr" and 1251. "de_DE", "C" and an
// empty locale match nothing and give 1252.
unsigned AnsiCodePageForLocale(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  if (language == "zh") {
    // For Chinese, the two characters after the first '_' pick the page: "zh_TW.UTF-8" and "zh_HK"
    // give 950, while "zh_CN" or a plain "zh" give 936.
    const size_t underscore = locale.find('_');
    // substr stops at the end of the text, so "zh_" or "zh_T" yield a short territory and 936
    // without raising.
    const std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : locale.substr(underscore + 1, 2);
    return territory == "TW" || territory == "HK" ? 950 : 936;
  }
  // Only the exact language matches, so a longer code such as "ckb" matches no two-letter entry.
  for (const LanguagePage& entry : kAnsiPages)
    if (language == entry.language) return entry.codePage;
  return 1252;  // Western European languages, C/POSIX and every language not listed
}

// Checks the variables in the POSIX order of precedence and stops at the first one that is set and
// non-empty, even if its language is unlisted; with none set the result is 1252. The environment
// is read on every call.
unsigned DefaultAnsiCodePage() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to empty text is skipped like an unset one, so LANG is used when LC_ALL and
    // LC_CTYPE are empty.
    if (value != nullptr && *value != '\0') return AnsiCodePageForLocale(value);
  }
  return 1252;
}

}  // namespace text
