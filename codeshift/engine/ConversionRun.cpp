// The conversion run (see ConversionRun.h).
#include "codeshift/engine/ConversionRun.h"

#include "codeshift/engine/Recoder.h"
#include "codeshift/engine/SourceGuard.h"
#include "codeshift/engine/StreamConversion.h"
#include "codeshift/engine/TextEncoding.h"
#include "codeshift/engine/TreeWalk.h"
#include "fs/DirListing.h"
#include "fs/Directories.h"
#include "fs/DirectoryLock.h"
#include "fs/FileIO.h"
#include "l10n/Translate.h"
#include "util/Errors.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

namespace codeshift {
namespace {

constexpr char16_t PatternSeparator = u';';

// The directory part of a file name, with its trailing delimiter; empty for a bare name.
std::u16string_view DirectoryPart(std::u16string_view fileName) {
  const size_t slash = fileName.rfind(util::PathDelim);
  return slash == std::u16string_view::npos ? std::u16string_view() : fileName.substr(0, slash + 1);
}

std::u16string SystemErrorText(int error) { return util::FromUtf8(std::strerror(error)); }

// The text with each "%u" filled in order.
std::u16string FillAll(std::u16string text, std::initializer_list<unsigned> values) {
  for (const unsigned value : values) text = util::FillFirst(std::move(text), util::DecimalText(value));
  return text;
}

util::AppError ListIndexError(int index) {
  return util::AppError(u"List index out of bounds (%s)", {util::DecimalText(index)});
}

struct ListedFiles {
  std::vector<std::u16string> files;
  std::vector<UnreadableFolder> unreadable;
};

// One walk for all the patterns; the list is ordered by pattern.
ListedFiles ListFiles(const RunSettings& settings) {
  std::vector<std::u16string> patterns;
  for (std::u16string rest = settings.Patterns; patterns.empty() || !rest.empty();)
    patterns.push_back(util::TakeNextItem(rest, PatternSeparator));
  ListedFiles listed;
  CollectFiles(settings.SourceRoot, patterns, settings.Subdirectories, listed.files, &listed.unreadable);
  return listed;
}

}  // namespace

void CheckPatterns(const std::u16string& patterns) {
  std::u16string rest = patterns;
  while (!rest.empty()) {
    const std::u16string pattern = util::TakeNextItem(rest, PatternSeparator);
    if (pattern.find(util::PathDelim) != std::u16string::npos) throw util::AppError(msg::kInvalidPattern, {pattern});
  }
}

RunResult RunConversion(const RunSettings& settings, RunSink& sink) {
  RunResult result;
  if (settings.Patterns.empty()) return result;
  // Before anything is asked, created or written.
  CheckPatterns(settings.Patterns);
  if (settings.DirectionIndex != 0 && settings.CodePage && settings.CodePage->Number == AutomaticCodePage)
    throw util::AppError(msg::kAutomaticOnlyToUnicode);
  if (const int error = fs::DirectoryOpenError(settings.SourceRoot))
    throw util::AppError(msg::kCannotOpenDirectory, fs::AbsoluteFileName(settings.SourceRoot), error);

  // A file in the destination's place is told as such, not as a folder to be made.
  if (!settings.CheckOnly && fs::FileExists(settings.DestRoot))
    throw util::AppError(msg::kCannotOpenDirectory, fs::AbsoluteFileName(settings.DestRoot), ENOTDIR);
  // The files are listed once; for a missing destination before it is offered, so that a mask
  // that matches nothing makes no empty folder and asks nothing.
  std::optional<ListedFiles> listed;
  // A check creates nothing and asks nothing.
  if (!settings.CheckOnly && !fs::DirectoryExists(settings.DestRoot)) {
    listed = ListFiles(settings);
    if (listed->files.empty() && listed->unreadable.empty()) {
      sink.ClearLog();
      sink.SetStatus(l10n::gettext(u"No matching files found!"));
      result.Outcome = RunOutcome::Completed;
      return result;
    }
    if (!sink.AskYesNo(util::FillFirst(l10n::gettext(u"Destination directory: \r\n %s \r\ndoes not exist - Create?"),
                                       settings.DestRoot))) {
      result.Outcome = RunOutcome::Declined;
      return result;
    }
    if (!fs::ForceDirectories(settings.DestRoot)) {
      result.Outcome = RunOutcome::DestinationFailed;
      result.DestinationError = errno;
      return result;
    }
  }

  // One run at a time into a destination: a second one would interleave with the first
  // (and read files it is half-way through replacing). A check writes nothing and waits for nobody.
  std::optional<fs::DirectoryLock> lock;
  if (!settings.CheckOnly) {
    lock.emplace(settings.DestRoot);
    if (lock->Error() == EWOULDBLOCK)
      throw util::AppError(msg::kAnotherRun, fs::AbsoluteFileName(settings.DestRoot), 0);
  }

  sink.ClearLog();
  const bool toUnicode = settings.DirectionIndex == 0;
  const int format = settings.FormatIndex;
  if (format < 0 || format >= static_cast<int>(std::size(UnicodeFormatCodePages))) throw ListIndexError(format);
  const std::u16string formatText = l10n::gettext(UnicodeFormatItemTexts[format]);
  const std::u16string codePageText = settings.CodePage ? settings.CodePage->Text : u"";
  const std::u16string unicodeText = l10n::gettext(u"Unicode - ") + formatText;
  sink.AddLogLine(l10n::gettext(u"Convert from: ") + (toUnicode ? codePageText : unicodeText) +
                  l10n::gettext(u" to: ") + (toUnicode ? unicodeText : codePageText));

  const TextEncoding unicodeEncoding = TextEncoding::Make(UnicodeFormatCodePages[format]);

  // The whole list is made before the first file is written, so that files this run
  // writes below the source root are never converted again.
  if (!listed) listed = ListFiles(settings);
  std::vector<std::u16string> files = std::move(listed->files);
  std::set<std::u16string> reported;  // a folder is reported once, whatever the patterns
  for (const UnreadableFolder& folder : listed->unreadable) {
    if (!reported.insert(folder.Path).second) continue;
    sink.AddErrorLine(util::FillFirst(l10n::gettext(u"Cannot read folder \"%s\"."), folder.Path) + u" " +
                      SystemErrorText(folder.Error));
    ++result.Failed;
  }

  sink.SetStatus(util::FillFirst(
      settings.CheckOnly ? l10n::gettext(u"Checking files for %s") : l10n::gettext(u"Converting files to %s"),
      toUnicode ? formatText : codePageText));

  ConvertOptions options = ConvertOptionsFor(settings);
  // No link below the roots is followed, and no source is replaced before its turn.
  options.sourceRoot = settings.SourceRoot;
  options.destRoot = settings.DestRoot;
  SourceGuard sources(files);
  options.protectedDestination = [&sources](const fs::FileIdentity& id) { return sources.Protects(id); };
  const LogSink log = [&sink](const std::u16string& line) { sink.AddLogLine(line); };

  const std::u16string fileStatus = l10n::gettext(u"File: %s");
  const std::u16string errorText = l10n::gettext(u"Error converting:\r\n%s");
  std::u16string lastDir;
  bool lastDirMade = false;
  fs::FileSystemFlush flush;  // every destination file system, for the end of the run

  RunProgress progress;
  progress.FilesTotal = static_cast<unsigned>(files.size());
  options.progress = [&sink, &progress](std::uint64_t done, std::uint64_t total) {
    progress.BytesDone = done;
    progress.BytesTotal = total;
    sink.Progress(progress);
    return !sink.CancelRequested();
  };
  // Made after the options are complete: the recoder keeps its own copy of them.
  // Replaced files take their names in batches, behind one flush of the file system.
  Recoder recoder(unicodeEncoding, options, true);

  const auto cancelled = [&sink, &result, &recoder] {
    recoder.CommitWaiting();  // the files converted before the cancel keep their conversion
    sink.SetStatus(
        util::FillFirst(l10n::gettext(u"Run cancelled - %u files converted."), util::DecimalText(result.Converted)));
    result.Outcome = RunOutcome::Cancelled;
    return result;
  };

  sink.Progress(progress);
  std::u16string convertedName;
  try {
    for (const std::u16string& name : files) {
      sources.SetCurrent(progress.FilesDone);
      if (sink.CancelRequested()) return cancelled();
      sink.SetStatus(util::FillFirst(fileStatus, util::ElidePath(name, 50)));
      sink.ProcessEvents();
      const std::u16string relDir = util::RelativeToRoot(settings.SourceRoot, DirectoryPart(name));
      const std::u16string dir = util::JoinPath(settings.DestRoot, relDir);
      // Once per folder: files of one folder come one after another. A failure shows when the
      // file is written.
      if (!settings.CheckOnly && (!lastDirMade || dir != lastDir)) {
        fs::ForceDirectoriesBeneath(settings.DestRoot, relDir);
        flush.Add(dir);
        fs::RemoveStaleTemporaryFiles(dir);  // left by a run that was killed
        lastDir = dir;
        lastDirMade = true;
      }

      FileOutcome outcome;
      try {
        outcome = recoder.Convert(name, dir, log);
      } catch (const RunCancelled&) {
        return cancelled();
      } catch (const RunFileError&) {
        throw;  // a waiting file that could not take its name: it names its own source
      } catch (const util::AppError& error) {
        // Without a selected entry the legacy encoding cannot be made; that is the first
        // thing that can fail once the file is known to exist.
        if (!settings.CodePage) throw ListIndexError(-1);
        if (!settings.KeepGoing && !settings.CheckOnly) throw RunFileError(error, name);
        sink.AddLogLine(util::FillFirst(
            settings.CheckOnly ? l10n::gettext(u"      Would fail: %s") : l10n::gettext(u"      Error: %s"),
            error.Text(l10n::gettext)));
        ++result.Failed;
        result.FailedFiles.push_back(fs::AbsoluteFileName(name));
        outcome = FileOutcome::AlreadyWritten;  // counted already
        ++progress.FilesDone;
        progress.BytesOfFilesDone += recoder.LastReport().bytesRead;
        progress.BytesDone = progress.BytesTotal = 0;
        sink.Progress(progress);
        continue;
      }
      if (recoder.LastReport().replaced > 0) ++result.WithReplacements;
      switch (outcome) {
        case FileOutcome::Converted:
          ++result.Converted;
          convertedName = name;
          break;
        case FileOutcome::AlreadyWritten: ++result.Skipped; break;
        case FileOutcome::NotText:
          ++result.Skipped;
          ++result.NotText;
          break;
        case FileOutcome::Existing:
          ++result.Skipped;
          ++result.Existing;
          break;
        case FileOutcome::Unsupported:
        case FileOutcome::PageNotFound:
        case FileOutcome::Replaced:
        case FileOutcome::Refused:  // the log says why
          ++result.Failed;
          result.FailedFiles.push_back(fs::AbsoluteFileName(name));
          break;
        case FileOutcome::Missing:
          ++result.Failed;
          // Gone, or no longer a regular file, since the walk listed it.
          sink.ShowError(util::FillFirst(errorText, name) + u"\r\n" +
                         (recoder.LastReport().openError != 0 ? SystemErrorText(recoder.LastReport().openError)
                                                              : l10n::gettext(u"Not a regular file")));
          break;
      }
      ++progress.FilesDone;
      progress.BytesOfFilesDone += recoder.LastReport().bytesRead;
      progress.BytesDone = progress.BytesTotal = 0;
      sink.Progress(progress);
    }
  } catch (...) {
    // The files converted before an error keep their conversion, as each had it at once
    // before; an error naming one of them comes first.
    recoder.CommitWaiting();
    throw;
  }
  recoder.CommitWaiting();
  files.clear();
  // Success is told only once everything written is on disk: new files have had no flush.
  if (!settings.CheckOnly) {
    std::u16string folder;
    if (const int error = flush.FlushAll(folder))
      throw util::AppError(msg::kCannotFlush, fs::AbsoluteFileName(folder), error);
  }

  const bool plain = !settings.CheckOnly && result.WithReplacements == 0 && result.NotText == 0 &&
                     result.Existing == 0 && result.FailedFiles.empty();
  if (!plain) {
    // What each kind of file came to, when there is more to say than a number converted.
    for (const std::u16string& failed : result.FailedFiles)
      sink.AddLogLine(util::FillFirst(l10n::gettext(u"Failed: %s"), failed));
    sink.SetStatus(FillAll(
        settings.CheckOnly ? l10n::gettext(u"Check: %u files would be converted (%u with replaced characters), "
                                           u"%u skipped, %u would fail.")
                           : l10n::gettext(u"%u files converted (%u with replaced characters), %u skipped, %u failed."),
        {result.Converted, result.WithReplacements, result.Skipped, result.Failed}));
  } else if (result.Converted == 0)
    sink.SetStatus(l10n::gettext(u"No matching files found!"));
  else if (result.Converted == 1)
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%s converted!"), util::ElidePath(convertedName, 40)));
  else
    sink.SetStatus(util::FillFirst(l10n::gettext(u"%u files converted!"), util::DecimalText(result.Converted)));
  result.Outcome = RunOutcome::Completed;
  return result;
}

}  // namespace codeshift
