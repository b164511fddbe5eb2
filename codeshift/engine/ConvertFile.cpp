// Recoding of one text file between a legacy code page and a Unicode form.
#include "codeshift/engine/ConvertFile.h"

#include "codeshift/engine/LoadedText.h"
#include "l10n/Translate.h"
#include "platform/CodePages.h"
#include "platform/FileIO.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"

namespace codeshift {
namespace {

// The translated text with its one "%s" filled in.
std::u16string FormatLine(std::u16string_view english, std::u16string_view argument) {
  return util::FillFirst(l10n::gettext(english), argument);
}

std::u16string DestinationName(const std::u16string& fileName, const std::u16string& targetDir) {
  const size_t slash = fileName.rfind(u'/');
  const std::u16string name = slash == std::u16string::npos ? fileName : fileName.substr(slash + 1);
  std::u16string dest = targetDir;
  if (dest.empty() || dest.back() != u'/') dest += u'/';
  return dest + name;
}

}  // namespace

bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir,
                 const TextEncoding& unicodeEncoding, const ConvertOptions& options,
                 const LogSink& log) {
  log(l10n::gettext(u"=> File: ") + util::ElidePath(fileName, 100));
  const std::u16string destName = DestinationName(fileName, targetDir);
  LoadedText text(options.writeBom);
  if (!platform::FileExists(fileName)) return false;
  const TextEncoding legacy = TextEncoding::Make(options.legacyCodePage & 0xFFFF);

  if (options.direction != Direction::ToUnicode) {
    log(FormatLine(u"      Converted to %s!", legacy.DisplayName()));
    platform::FileBytes bytes = platform::ReadFileBytes(fileName);
    // A text that carries the mark of another Unicode form is read in that form, not taken
    // apart as the selected one.
    const unsigned marked = MarkedCodePage(bytes.view());
    if (marked != 0 && marked != unicodeEncoding.CodePage())
      text.Load(std::move(bytes), TextEncoding::Make(marked));
    else
      text.Load(std::move(bytes), unicodeEncoding);
    text.SaveToFile(destName, legacy);
    return true;
  }

  text.LoadDetecting(platform::ReadFileBytes(fileName),
                     TextEncoding::Make(platform::DefaultAnsiCodePage()));
  if (text.Encoding().CodePage() == unicodeEncoding.CodePage()) {
    log(FormatLine(u"      Is already coded with %s - copied!", unicodeEncoding.DisplayName()));
    text.SaveToFile(destName);
    return true;
  }
  log(FormatLine(u"      Converted to %s!", unicodeEncoding.DisplayName()));
  // A text marked as another Unicode form keeps the form its mark names; only an unmarked
  // text is read again in the legacy code page.
  if (!text.HasMark()) text.Reload(legacy);
  text.SaveToFile(destName, unicodeEncoding);
  return true;
}

}  // namespace codeshift
