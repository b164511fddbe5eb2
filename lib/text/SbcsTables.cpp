// Windows' corrections to ICU's single-byte tables and the fields the kernels derive from them.
#include "text/SbcsTables.h"

#include "text/BestFitTables.h"

#include <algorithm>

namespace text {
namespace {

// ICU converts the OEM pages with IBM's tables; Windows (and the unicode.org vendor tables of
// these pages) differ in a few bytes. Each entry gives the byte's Windows character, which
// also encodes back to that byte. The character ICU gave the byte keeps it as its best fit
// unless the entry drops it. 932's entries are single bytes of a double-byte page, which the
// code page services apply to ICU's converter.
constexpr SbcsOverride kOverrides[] = {
    // MICRO SIGN, where IBM has GREEK SMALL LETTER MU (which still encodes to 0xE6).
    {437, 0xE6, 0x00B5},
    // The C1 controls that Windows passes through; IBM leaves these bytes undefined.
    {720, 0x80, 0x0080},
    {720, 0x81, 0x0081},
    {720, 0x84, 0x0084},
    {720, 0x86, 0x0086},
    {720, 0x8D, 0x008D},
    {720, 0x8E, 0x008E},
    {720, 0x8F, 0x008F},
    {720, 0x90, 0x0090},
    // NOT SIGN, undefined in IBM's table.
    {852, 0xAA, 0x00AC},
    {860, 0xE6, 0x00B5},
    {861, 0xE6, 0x00B5},
    {862, 0xE6, 0x00B5},
    {863, 0xE6, 0x00B5},
    // ARABIC PERCENT SIGN (an ASCII "%" is still written as 0x25); 0x9F is undefined, not
    // ZERO WIDTH SPACE; the isolated forms of AIN and GHAIN where IBM has initial forms; and
    // the plain ARABIC SHADDA where IBM has its medial form.
    {864, 0x25, 0x066A},
    {864, 0x9F, 0xFFFD},
    {864, 0xD7, 0xFEC1},
    {864, 0xD8, 0xFEC5},
    {864, 0xF1, 0x0651},
    {865, 0xE6, 0x00B5},
    // MIDDLE DOT where IBM has GREEK ANO TELEIA, GREEK TONOS where IBM has ACUTE ACCENT.
    {869, 0x88, 0x00B7},
    {869, 0xEF, 0x0384},
    // EBCDIC Greek: bytes IBM leaves undefined read as SUBSTITUTE (which keeps its own byte).
    {875, 0xDC, 0x001A},
    {875, 0xE1, 0x001A},
    {875, 0xEC, 0x001A},
    {875, 0xED, 0x001A},
    {875, 0xFC, 0x001A},
    {875, 0xFD, 0x001A},
    // Shift-JIS single bytes IBM leaves undefined: a C1 control and private-use characters.
    {932, 0x80, 0x0080},
    {932, 0xA0, 0xF8F0},
    {932, 0xFD, 0xF8F1},
    {932, 0xFE, 0xF8F2},
    {932, 0xFF, 0xF8F3},
    // FEMININE ORDINAL INDICATOR where IBM has the TURKISH LIRA SIGN, which the page lacks.
    {1026, 0x9A, 0x00AA, true},
    // Undefined bytes read as private-use characters and written back as themselves, so
    // that no byte is lost; ICU gives 0xAA the FEMININE ORDINAL INDICATOR, which the page lacks.
    {1253, 0xAA, 0xF8F9, true},
    {1253, 0xD2, 0xF8FA},
    {1253, 0xFF, 0xF8FB},
    // HEBREW POINT HOLAM HASER FOR VAV, undefined in IBM's table; the rest as in 1253.
    {1255, 0xCA, 0x05BA},
    {1255, 0xD9, 0xF88D},
    {1255, 0xDA, 0xF88E},
    {1255, 0xDB, 0xF88F},
    {1255, 0xDC, 0xF890},
    {1255, 0xDD, 0xF891},
    {1255, 0xDE, 0xF892},
    {1255, 0xDF, 0xF893},
    {1255, 0xFB, 0xF894},
    {1255, 0xFC, 0xF895},
    {1255, 0xFF, 0xF896},
    {1257, 0xA1, 0xF8FC},
    {1257, 0xA5, 0xF8FD},
};

}  // namespace

std::span<const SbcsOverride> WindowsOverrides() { return kOverrides; }

const SbcsIcuMapping* FindIcuMapping(unsigned codePage) {
  for (const SbcsIcuMapping& m : IcuMappings())
    if (m.codePage == codePage) return &m;
  return nullptr;
}

bool SbcsCharacters(unsigned codePage, std::span<char16_t, 256> out) {
  const SbcsIcuMapping* mapping = FindIcuMapping(codePage);
  if (mapping == nullptr) return false;
  std::copy_n(mapping->toUnicode, 256, out.begin());
  for (const SbcsOverride& o : kOverrides)  // as CompleteSbcsTable applies them
    if (o.codePage == codePage) out[o.byte] = o.character;
  return true;
}

std::unique_ptr<SbcsTable> SbcsTableFromIcuMapping(const SbcsIcuMapping& mapping) {
  // Every field is written below or by CompleteSbcsTable: zeroing it first would cost a small run.
  auto table = std::make_unique_for_overwrite<SbcsTable>();
  table->codePage = mapping.codePage;
  table->question = mapping.question;
  for (unsigned c = 0; c < 0x10000; ++c) table->fromUnicode[c] = mapping.question;
  for (unsigned b = 0; b < 256; ++b) {
    const char16_t c = mapping.toUnicode[b];
    table->toUnicode[b] = c;
    if ((c < 0xD800 || c > 0xDFFF) && table->fromUnicode[c] == mapping.question) table->fromUnicode[c] = b;
  }
  for (size_t k = 0; k < mapping.extraCount; ++k)
    table->fromUnicode[mapping.extras[k].character] = mapping.extras[k].byte;
  return table;
}

const SbcsOverride* FindOverride(unsigned codePage, uint8_t byte) {
  for (const SbcsOverride& o : kOverrides)
    if (o.codePage == codePage && o.byte == byte) return &o;
  return nullptr;
}

const SbcsOverride* FindOverrideOf(unsigned codePage, char16_t character) {
  for (const SbcsOverride& o : kOverrides)
    if (o.codePage == codePage && o.character == character && character != 0xFFFD) return &o;
  return nullptr;
}

void CompleteSbcsTable(SbcsTable& table) {
  for (const SbcsOverride& o : kOverrides) {
    if (o.codePage != table.codePage) continue;
    const char16_t before = table.toUnicode[o.byte];
    table.toUnicode[o.byte] = o.character;
    // A character with a byte of its own elsewhere keeps it (SUBSTITUTE in 875).
    const uint16_t own = table.fromUnicode[o.character];
    if (o.character != 0xFFFD && (own == SbcsTable::kNothing || table.toUnicode[own] != o.character))
      table.fromUnicode[o.character] = o.byte;
    if ((o.character == 0xFFFD || o.dropBefore) && before != 0xFFFD && table.fromUnicode[before] == o.byte)
      table.fromUnicode[before] = table.question;
  }

  // A page with a published best fit writes exactly that: each byte's character as the
  // byte, each best fit, and "?" for every other character (ICU's own fallbacks differ).
  if (const BestFitPage* fit = FindBestFit(table.codePage); fit != nullptr && fit->bytes != nullptr) {
    for (unsigned c = 0; c < 0x10000; ++c) table.fromUnicode[c] = table.question;
    for (unsigned b = 256; b-- > 0;)
      if (table.toUnicode[b] != 0xFFFD) table.fromUnicode[table.toUnicode[b]] = static_cast<uint16_t>(b);
    for (const BestFitEntry& e : fit->entries) table.fromUnicode[e.character] = e.bytes;
  }
  // One pass over the characters, as the profile of a small run asks (each is done for one
  // character at a time):
  // - every character the page lacks is written as a best fit or its "?", never dropped: ICU
  //   would write nothing for the invisible formatting characters (U+200B-200F, U+202A-202E,
  //   U+2060-206F, U+FE00-FE0F, U+FEFF, a soft hyphen), so that a reader could not tell;
  // - no character but CR and LF becomes a CR or LF byte (◙ and ♪ in the OEM pages, 874 and
  //   28592, ╔ and ╠ in 864, by the platform's tables or ICU's): a bare CR or LF in the output
  //   would break a line where the text has none;
  // - ownByte: the byte where it reads back as the character.
  for (unsigned c = 0; c < 0x10000; ++c) {
    uint16_t b = table.fromUnicode[c];
    if (b == SbcsTable::kNothing) b = table.question;
    if (c != u'\r' && c != u'\n' && (table.toUnicode[b] == u'\r' || table.toUnicode[b] == u'\n')) b = table.question;
    table.fromUnicode[c] = b;
    table.ownByte[c] = table.toUnicode[b] == c ? b : SbcsTable::kNothing;
  }

  table.asciiIdentity = true;
  for (unsigned c = 0; c < 0x80; ++c)
    if (table.toUnicode[c] != c || table.fromUnicode[c] != c) table.asciiIdentity = false;

  unsigned crCount = 0, lfCount = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const char16_t c = table.toUnicode[b];
    if (c == u'\r') table.crByte = static_cast<uint8_t>(b), ++crCount;
    if (c == u'\n') table.lfByte = static_cast<uint8_t>(b), ++lfCount;
    uint8_t* u = table.utf8[b];
    u[0] = u[1] = u[2] = u[3] = 0;
    if (c < 0x80) {
      u[0] = static_cast<uint8_t>(c);
      table.utf8Length[b] = 1;
    } else if (c < 0x800) {
      u[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      u[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      table.utf8Length[b] = 2;
    } else {
      // A single-byte page has no surrogates: ICU never maps one byte to half a pair.
      u[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      u[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      u[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      table.utf8Length[b] = 3;
    }
  }
  table.latin1Bytes = true;
  for (unsigned c = 0x80; c < 0x100; ++c)
    if (table.fromUnicode[c] == SbcsTable::kNothing) table.latin1Bytes = false;
  table.byteLineEnds = crCount == 1 && lfCount == 1 && table.fromUnicode[u'\r'] == table.crByte &&
                       table.fromUnicode[u'\n'] == table.lfByte;
}

}  // namespace text
