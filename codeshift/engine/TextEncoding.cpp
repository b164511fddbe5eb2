// Text encodings over the platform's code page services.
#include "codeshift/engine/TextEncoding.h"

#include "platform/CodePages.h"
#include "util/Errors.h"

namespace codeshift {

TextEncoding TextEncoding::Make(unsigned codePage) {
  if (!platform::IsValidCodePage(codePage)) throw util::AppError(u"Invalid code page");
  std::string preamble;
  switch (codePage) {
    case 65001: preamble = "\xEF\xBB\xBF"; break;
    case 1200: preamble = "\xFF\xFE"; break;
    case 1201: preamble = "\xFE\xFF"; break;
    default: break;
  }
  return TextEncoding(codePage, platform::CodePageSystemName(codePage), std::move(preamble));
}

std::u16string TextEncoding::Decode(std::string_view bytes) const {
  std::u16string text = platform::BytesToText(codePage_, bytes);
  // A run of bytes that gives no character at all, such as one byte of a UTF-16 form.
  if (text.empty() && !bytes.empty())
    throw util::AppError(u"No mapping for the Unicode character exists in the target multi-byte code page");
  return text;
}

std::string TextEncoding::Encode(std::u16string_view text) const {
  return platform::TextToBytes(codePage_, text);
}

}  // namespace codeshift
