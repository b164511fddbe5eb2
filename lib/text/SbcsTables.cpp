// Windows' corrections to ICU's single-byte tables and the fields the kernels derive from them.
#include "text/SbcsTables.h"

namespace text {
namespace {

// ICU converts the OEM pages with IBM's tables; Windows (and the unicode.org vendor tables of
// these pages) differ in a few bytes. Each entry gives the byte's Windows character, which
// also encodes back to that byte.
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
};

}  // namespace

std::span<const SbcsOverride> WindowsOverrides() { return kOverrides; }

void CompleteSbcsTable(SbcsTable& table) {
  for (const SbcsOverride& o : kOverrides) {
    if (o.codePage != table.codePage) continue;
    const char16_t before = table.toUnicode[o.byte];
    table.toUnicode[o.byte] = o.character;
    if (o.character != 0xFFFD) {
      table.fromUnicode[o.character] = o.byte;
    } else if (before != 0xFFFD && table.fromUnicode[before] == o.byte) {
      table.fromUnicode[before] = table.question;
    }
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
  for (unsigned c = 0; c < 0x10000; ++c) {
    const uint16_t b = table.fromUnicode[c];
    table.ownByte[c] = b != SbcsTable::kNothing && table.toUnicode[b] == c ? b : SbcsTable::kNothing;
  }
  table.latin1Bytes = true;
  for (unsigned c = 0x80; c < 0x100; ++c)
    if (table.fromUnicode[c] == SbcsTable::kNothing) table.latin1Bytes = false;
  table.byteLineEnds = crCount == 1 && lfCount == 1 && table.fromUnicode[u'\r'] == table.crByte &&
                       table.fromUnicode[u'\n'] == table.lfByte;
}

}  // namespace text
