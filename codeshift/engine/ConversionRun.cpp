// The conversion run (see ConversionRun.h).
#include "codeshift/engine/ConversionRun.h"

#include <iterator>
#include <string_view>

#include "codeshift/engine/ConvertFile.h"
#include "codeshift/engine/TextEncoding.h"
#include "l10n/Translate.h"
#include "platform/DirListing.h"
#include "platform/Directories.h"
#include "util/Errors.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"

namespace codeshift {
namespace {

constexpr char16_t PatternSeparator = u';';

// The directory part of a file name, with its trailing delimiter; empty for a bare name.
std::u16string_view DirectoryPart(std::u16string_view fileName) {
  const size_t slash = fileName.rfind(util::PathDelim);
  return slash == std::u16string_view::npos ? std::u16string_view() : fileName.substr(0, slash + 1);
}

util::AppError ListIndexError(int index) {
  return util::AppError(u"List index out of bounds (" + util::DecimalText(index) + u")");
}

}  // namespace

void CheckPatterns(const std::u16string& patterns) {
  std::u16string rest = patterns;
  while (!rest.empty()) {
    const std::u16string pattern = util::TakeNextItem(rest, PatternSeparator);
    if (pattern.find(util::PathDelim) != std::u16string::npos)
      throw util::AppError(
          util::FillFirst(l10n::gettext(u"Invalid file pattern \"%s\": patterns are file names or masks "
                             u"without a directory part (\"/\")"),
               pattern));
  }
}

void CollectFiles(const std::u16string& root, const std::u16string& relPath,
                  const std::u16string& pattern, bool subdirectories,
                  std::vector<std::u16string>& files) {
  const std::u16string dir = util::JoinPath(root, relPath);
  for (const platform::DirEntry& entry :
       platform::ListMatching(util::ComposeFileName(dir, pattern, u""), platform::ListFiles)) {
    if (util::IsRegularEntryName(entry.Name))
      files.push_back(util::ComposeFileName(dir, entry.Name, u""));
  }
  if (!subdirectories) return;
  for (const platform::DirEntry& entry :
       platform::ListMatching(util::ComposeFileName(dir, u"*", u"*"), platform::ListDirectories)) {
    // A link to a directory is never followed: it could lead back up the tree.
    if (entry.Kind == platform::EntryKind::Directory && util::IsRegularEntryName(entry.Name))
      CollectFiles(root, util::JoinPath(relPath, entry.Name), pattern, subdirectories, files);
  }
}

RunResult RunConversion(const RunSettings& settings, RunSink& sink) {
  RunResult result;
  if (settings.Patterns.empty()) return result;
  // Before anything is asked, created or written.
  CheckPatterns(settings.Patterns);

  if (!platform::DirectoryExists(settings.DestRoot)) {
    if (!sink.AskYesNo(
            util::FillFirst(l10n::gettext(u"Destination directory: \r\n %s \r\ndoes not exist - Create?"),
                 settings.DestRoot))) {
      result.Outcome = RunOutcome::Declined;
      return result;
    }
    if (!platform::ForceDirectories(settings.DestRoot)) {
      result.Outcome = RunOutcome::DestinationFailed;
      return result;
    }
  }

  sink.ClearLog();
  const bool toUnicode = settings.DirectionIndex == 0;
  const int format = settings.FormatIndex;
  if (format < 0 || format >= static_cast<int>(std::size(UnicodeFormatCodePages)))
    throw ListIndexError(format);
  const std::u16string formatText = l10n::gettext(UnicodeFormatItemTexts[format]);
  const std::u16string codePageText = settings.CodePage ? settings.CodePage->Text : u"";
  const std::u16string unicodeText = l10n::gettext(u"Unicode - ") + formatText;
  sink.AddLogLine(l10n::gettext(u"Convert from: ") + (toUnicode ? codePageText : unicodeText) +
                  l10n::gettext(u" to: ") + (toUnicode ? unicodeText : codePageText));

  const TextEncoding unicodeEncoding = TextEncoding::Make(UnicodeFormatCodePages[format]);

  // The whole list is made before the first file is written, so that files this run
  // writes below the source root are never converted again.
  std::vector<std::u16string> files;
  std::u16string rest = settings.Patterns;
  do {
    const std::u16string pattern = util::TakeNextItem(rest, PatternSeparator);
    CollectFiles(settings.SourceRoot, u"", pattern, settings.Subdirectories, files);
  } while (!rest.empty());

  sink.SetStatus(
      util::FillFirst(l10n::gettext(u"Converting files to %s"), toUnicode ? formatText : codePageText));

  ConvertOptions options;
  options.direction = toUnicode ? Direction::ToUnicode : Direction::FromUnicode;
  options.legacyCodePage = settings.CodePage ? settings.CodePage->Number : 0;
  options.writeBom = settings.WriteBom;
  const LogSink log = [&sink](const std::u16string& line) { sink.AddLogLine(line); };

  RunProgress progress;
  progress.FilesTotal = static_cast<unsigned>(files.size());
  options.progress = [&sink, &progress](std::uint64_t done, std::uint64_t total) {
    progress.BytesDone = done;
    progress.BytesTotal = total;
    sink.Progress(progress);
    return !sink.CancelRequested();
  };

  const auto cancelled = [&sink, &result] {
    sink.SetStatus(util::FillFirst(l10n::gettext(u"Run cancelled - %u files converted."),
                                   util::DecimalText(result.Converted)));
    result.Outcome = RunOutcome::Cancelled;
    return result;
  };

  sink.Progress(progress);
  std::u16string convertedName;
  for (const std::u16string& name : files) {
    if (sink.CancelRequested()) return cancelled();
    sink.SetStatus(util::FillFirst(l10n::gettext(u"File: %s"), util::ElidePath(name, 50)));
    sink.ProcessEvents();
    const std::u16string dir = util::JoinPath(
        settings.DestRoot, util::RelativeToRoot(settings.SourceRoot, DirectoryPart(name)));
    platform::ForceDirectories(dir);  // a failure shows when the file is written

    bool converted;
    try {
      converted = ConvertFile(name, dir, unicodeEncoding, options, log);
    } catch (const RunCancelled&) {
      return cancelled();
    } catch (const util::AppError& error) {
      // Without a selected entry the legacy encoding cannot be made; that is the first
      // thing that can fail once the file is known to exist.
      if (!settings.CodePage) throw ListIndexError(-1);
      throw RunFileError(error, name);
    }
    if (converted) {
      ++result.Converted;
      convertedName = name;
    } else {
      ++result.Failed;
      sink.ShowError(util::FillFirst(l10n::gettext(u"Error converting:\r\n%s"), name));
    }
    ++progress.FilesDone;
    progress.BytesDone = progress.BytesTotal = 0;
    sink.Progress(progress);
  }
  files.clear();

  if (result.Converted == 0)
    sink.SetStatus(l10n::gettext(u"No matching files found!"));
  else if (result.Converted == 1)
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%s converted!"), util::ElidePath(convertedName, 40)));
  else
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%u files converted!"), util::DecimalText(result.Converted)));
  result.Outcome = RunOutcome::Completed;
  return result;
}

}  // namespace codeshift
