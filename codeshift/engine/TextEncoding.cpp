// Text encodings over the platform's code page services.
#include "codeshift/engine/TextEncoding.h"

#include "text/CodePages.h"
#include "util/Errors.h"
#include "util/Messages.h"

namespace codeshift {

TextEncoding TextEncoding::Make(unsigned codePage) {
  // An unknown page throws here, before its system name is looked up.
  if (!text::IsValidCodePage(codePage)) throw util::AppError(util::msg::kInvalidCodePage);
  std::string preamble;
  // Only UTF-8, UTF-16LE and UTF-16BE get a byte-order mark; every legacy page keeps the empty
  // preamble.
  switch (codePage) {
    case 65001: preamble = "\xEF\xBB\xBF"; break;
    case 1200: preamble = "\xFF\xFE"; break;
    case 1201: preamble = "\xFE\xFF"; break;
    default: break;
  }
  return TextEncoding(codePage, text::CodePageSystemName(codePage), std::move(preamble));
}

}  // namespace codeshift
