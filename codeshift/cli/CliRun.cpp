// codeshift-cli's program logic (see CliRun.h).
#include "codeshift/cli/CliRun.h"

#include "codeshift/cli/CliOptions.h"
#include "codeshift/cli/CliOutput.h"
#include "codeshift/engine/CharsetDetector.h"
#include "codeshift/engine/CodePageCatalogue.h"
#include "codeshift/engine/ConversionRun.h"
#include "codeshift/engine/StreamConversion.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "text/CodePages.h"
#include "util/Errors.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>

namespace codeshift::cli {
namespace {

// "m:ss" (or "h:mm:ss") for a number of seconds.
std::string Duration(double seconds) {
  const auto total = static_cast<unsigned long long>(std::llround(std::max(seconds, 0.0)));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
  return text;
}

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

class CliSink : public RunSink {
 public:
  CliSink(std::ostream& out, std::ostream& err, Console& console, bool assumeYes, const std::u16string& destDir,
          bool quiet, bool progressLine)
      : out_(out), err_(err), console_(console), assumeYes_(assumeYes), destDir_(destDir), quiet_(quiet),
        progressLine_(progressLine && !quiet), start_(std::chrono::steady_clock::now()) {}
  ~CliSink() override { EraseProgress(); }
  CliSink(const CliSink&) = delete;
  CliSink& operator=(const CliSink&) = delete;

  // One line on the terminal, redrawn in place at most ten times a second: files done of
  // found, MiB read, MiB/s, and the time left by the files still to do.
  void Progress(const RunProgress& p) override {
    if (!progressLine_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mib = static_cast<double>(p.BytesOfFilesDone + p.BytesDone) / (1024.0 * 1024.0);
    std::u16string line = l10n::gettext(u"%s of %s files, %s MiB, %s MiB/s, %s left");
    line = util::FillFirst(std::move(line), util::DecimalText(p.FilesDone));
    line = util::FillFirst(std::move(line), util::DecimalText(p.FilesTotal));
    line = util::FillFirst(std::move(line), util::FromUtf8(OneDecimal(mib)));
    line = util::FillFirst(std::move(line), util::FromUtf8(OneDecimal(seconds > 0 ? mib / seconds : 0)));
    line = util::FillFirst(
        std::move(line),
        util::FromUtf8(p.FilesDone > 0 ? Duration(seconds * (p.FilesTotal - p.FilesDone) / p.FilesDone) : "-:--"));
    // The log lines on a terminal go out at once; the progress line comes after them.
    out_.flush();
    err_ << '\r' << ForTerminal(line) << "\x1B[K" << std::flush;
    shown_ = true;
  }

  // Takes the progress line off the terminal (before other output, and at the end).
  void EraseProgress() {
    if (!shown_) return;
    err_ << "\r\x1B[K" << std::flush;
    shown_ = false;
  }

  const std::u16string& status() const { return status_; }
  /// True once the log could not be written (a closed pipe, a full disk).
  bool logFailed() const { return logFailed_; }

  void ClearLog() override {}
  void AddLogLine(const std::u16string& line) override {
    if (quiet_) return;
    EraseProgress();
    out_ << ForTerminal(line) << '\n';
    if (!out_) logFailed_ = true;
  }
  void AddErrorLine(const std::u16string& line) override {
    AddLogLine(line);
    EraseProgress();
    out_.flush();
    err_ << "codeshift-cli: " << ForTerminal(line) << '\n';
  }
  void SetStatus(const std::u16string& text) override { status_ = text; }

  bool AskYesNo(const std::u16string& message) override {
    if (assumeYes_) return true;
    EraseProgress();
    out_.flush();
    if (!console_.IsInteractive()) {
      err_ << ForTerminal(util::FillFirst(l10n::gettext(u"Destination directory %s does not exist; not "
                                                        u"created without a terminal to ask (use --yes)."),
                                          destDir_))
           << '\n';
      return false;
    }
    // Yes is the default answer, as in the window's question.
    err_ << ForTerminal(message, true) << ForTerminal(l10n::gettext(u" [Y/n] ")) << std::flush;
    const std::optional<std::string> answer = console_.ReadLine();
    if (!answer) return false;
    const std::string_view a = *answer;
    return a.empty() || a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "YES";
  }

  void ShowError(const std::u16string& message) override {
    EraseProgress();
    out_.flush();
    err_ << ForTerminal(message, true) << '\n';
  }

  // The output stream writes each line at once on a terminal, in blocks otherwise.
  void ProcessEvents() override {}

  // A log that cannot be written stops the run as a cancel would: the file in progress is
  // discarded, the files already converted keep their conversion.
  bool CancelRequested() override { return logFailed_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  Console& console_;
  bool assumeYes_;
  const std::u16string& destDir_;
  bool quiet_;
  bool progressLine_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, lastShown_;
  std::u16string status_;
  bool logFailed_ = false;
};

int Usage(std::ostream& err, const std::string& message) {
  err << "codeshift-cli: " << ForTerminal(fs::FromNativePath(message)) << '\n'
      << ForTerminal(l10n::gettext(u"Try 'codeshift-cli --help'.")) << '\n';
  return ExitUsage;
}

// "codeshift-cli: error writing to standard output: <reason>" and a line end.
std::string WriteErrorMessage(const std::ostream& out) {
  const auto* fdOut = dynamic_cast<const FdOutputBuffer*>(out.rdbuf());
  const int error = fdOut ? fdOut->error() : 0;
  std::string message = ForTerminal(l10n::gettext(u"error writing to standard output"));
  if (error != 0) message += std::string(": ") + std::strerror(error);
  return "codeshift-cli: " + message + '\n';
}

// Each line the recoder logged about the file, on standard error, named by the file.
void TellFileLines(std::ostream& err, const std::u16string& name, const std::vector<std::u16string>& lines) {
  for (const std::u16string& line : lines) {
    const size_t text = line.find_first_not_of(u' ');
    if (text == std::u16string::npos) continue;
    err << "codeshift-cli: " << ForTerminal(name) << ": " << ForTerminal(std::u16string_view(line).substr(text))
        << '\n';
  }
}

// The filter form: one file to standard output, nothing else there.
int RunFilter(const CliOptions& options, const RunSettings& settings, std::ostream& out, std::ostream& err,
              Console& console) {
  const std::u16string name = options.InputFile.value_or(u"-");
  StreamResult result;
  try {
    result = ConvertToStream(
        settings, options.InputFile, console.InputDescriptor(),
        [&out](std::string_view bytes) {
          out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
          return static_cast<bool>(out);
        },
        settings.Jobs);
  } catch (const util::AppError& e) {
    throw RunFileError(e, name);
  }
  switch (result.Outcome) {
    case FileOutcome::Converted:
      // Characters the page lacks are worth a word even when the file is written.
      if (result.Report.replaced > 0 && !options.Quiet) TellFileLines(err, name, result.Log);
      return ExitCompleted;
    case FileOutcome::Missing:
      err << "codeshift-cli: " << ForTerminal(name) << ": "
          << (result.Report.openError != 0 ? std::strerror(result.Report.openError)
                                           : ForTerminal(l10n::gettext(u"Not a regular file")))
          << '\n';
      return ExitFailed;
    default: TellFileLines(err, name, result.Log); return ExitFailed;
  }
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Console& console,
        bool& writeErrorTold) {
  CliOptions options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& e) {
    return Usage(err, e.what());
  }
  if (options.Help) {
    out << UsageText();
    return ExitCompleted;
  }
  if (options.Version) {
    out << VersionText();
    return ExitCompleted;
  }

  try {
    if (options.ListCodePages) {
      std::vector<CodePageEntry> catalogue;
      if (!ListCodePages(catalogue)) {
        err << ForTerminal(l10n::gettext(msg::kErrorReadingCodePages)) << '\n';
        return ExitFailed;
      }
      for (const CodePageEntry& entry : catalogue) out << ForTerminal(entry.text) << '\t' << entry.number << '\n';
      return ExitCompleted;
    }

    // Only the pages named are looked up: listing the catalogue opens a converter for every
    // page, which costs a one-file run several times its conversion.
    const auto choose = [](unsigned number) -> std::optional<CodePageChoice> {
      if (const std::optional<CodePageEntry> entry = FindCodePageEntry(number))
        return CodePageChoice{entry->number, entry->text};
      return std::nullopt;
    };
    const auto notInCatalogue = [&err](unsigned number) {
      return Usage(err, ForTerminal(util::FillFirst(l10n::gettext(u"code page %s is not in the catalogue "
                                                                  u"(see --list-code-pages)"),
                                                    util::DecimalText(number))));
    };
    const unsigned number = options.CodePage.value_or(text::DefaultAnsiCodePage());
    std::optional<CodePageChoice> codePage =
        number == AutomaticCodePage ? CodePageChoice{AutomaticCodePage, l10n::gettext(msg::kAutomaticEntry)}
                                    : choose(number);
    if (!codePage) return notInCatalogue(number);
    if (options.Fallback && !choose(*options.Fallback)) return notInCatalogue(*options.Fallback);
    if (!options.ToStdout) {
      try {
        CheckPatterns(options.Patterns);
      } catch (const util::AppError& e) {
        return Usage(err, ForTerminal(e.Text(l10n::gettext)));
      }
    }

    RunSettings settings;
    settings.Patterns = options.Patterns;
    settings.SourceRoot = options.SourceDir;
    settings.DestRoot = options.DestDir;
    settings.Subdirectories = options.Subdirectories;
    settings.DirectionIndex = options.DirectionIndex;
    settings.FormatIndex = options.FormatIndex;
    settings.CodePage = codePage;
    settings.WriteBom = options.WriteBom;
    settings.LineEnds = options.LineEnds;
    settings.TrashReplaced = options.TrashReplaced;
    settings.SkipExisting = options.SkipExisting;
    settings.BomOnly = options.BomOnly;
    settings.Strict = options.Strict;
    settings.CheckOnly = options.Check;
    settings.KeepGoing = options.KeepGoing;
    settings.Jobs = options.Jobs ? *options.Jobs : AvailableProcessors();
    settings.FallbackCodePage = options.Fallback.value_or(0);
    settings.CodePageDetectors = AutomaticPageDetectors();
    if (options.ToStdout) return RunFilter(options, settings, out, err, console);

    CliSink sink(out, err, console, options.AssumeYes, options.DestDir, options.Quiet, console.ErrorIsTerminal());
    RunResult result;
    try {
      result = RunConversion(settings, sink);
    } catch (...) {
      sink.EraseProgress();
      throw;
    }
    sink.EraseProgress();
    switch (result.Outcome) {
      case RunOutcome::Completed:
        if (!options.Quiet) out << ForTerminal(sink.status()) << '\n';
        if (!result.FailedFiles.empty()) {
          out.flush();
          for (const std::u16string& failed : result.FailedFiles)
            err << "codeshift-cli: " << ForTerminal(util::FillFirst(l10n::gettext(u"failed: %s"), failed)) << '\n';
        }
        if (options.Check && result.WithReplacements > 0) return ExitFailed;
        return result.Failed == 0 ? ExitCompleted : ExitFailed;
      case RunOutcome::DestinationFailed:
        err << ForTerminal(util::FillFirst(l10n::gettext(msg::kCannotCreateDirectory), options.DestDir));
        if (result.DestinationError != 0) err << ": " << std::strerror(result.DestinationError);
        err << '\n';
        return ExitFailed;
      case RunOutcome::Cancelled:
        if (!options.Quiet) out << ForTerminal(sink.status()) << '\n';
        // The log is gone: why, and how far the run came, are told where they can be read.
        if (sink.logFailed()) {
          err << WriteErrorMessage(out) << ForTerminal(sink.status()) << '\n';
          writeErrorTold = true;
        }
        return ExitFailed;
      case RunOutcome::Declined:
      case RunOutcome::NoPatterns: return ExitFailed;
    }
    return ExitFailed;
  } catch (const RunFileError& e) {
    // Named, so that it is clear which file ended the run when the log goes to a file.
    out.flush();
    err << "codeshift-cli: " << ForTerminal(e.FileName()) << ": " << ForTerminal(e.Text(l10n::gettext), true) << '\n';
    return ExitFailed;
  } catch (const util::AppError& e) {
    out.flush();
    err << "codeshift-cli: " << ForTerminal(e.Text(l10n::gettext), true) << '\n';
    return ExitFailed;
  } catch (const std::exception& e) {
    out.flush();
    err << "codeshift-cli: " << e.what() << '\n';
    return ExitFailed;
  }
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Console& console) {
  bool writeErrorTold = false;
  int status = Run(args, out, err, console, writeErrorTold);
  // A full disk or a closed pipe behind standard output is a failure, not a quiet success.
  if (!out.flush()) {
    if (!writeErrorTold) err << WriteErrorMessage(out);
    status = ExitFailed;
  }
  return status;
}

}  // namespace codeshift::cli
