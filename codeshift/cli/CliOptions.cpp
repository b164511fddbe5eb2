// Parsing of codeshift-cli's command line (see CliOptions.h).
#include "codeshift/cli/CliOptions.h"

#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "util/Messages.h"
#include "util/Utf.h"

#include <charconv>
#include <string_view>

namespace codeshift::cli {
namespace {

// The translation of a message, as UTF-8 for the terminal.
std::string Tr(std::u16string_view text) { return util::ToUtf8(l10n::gettext(text)); }

// A translated message with its "%s" filled in.
std::string Tr(std::u16string_view text, std::string_view value) {
  // Only the first "%s" of the translated text is replaced, and the value itself is inserted
  // untranslated.
  std::string message = Tr(text);
  if (const size_t pos = message.find("%s"); pos != std::string::npos) message.replace(pos, 2, value);
  return message;
}

// The usage errors that more than one option form raises.
constexpr std::u16string_view kNeedsValue = util::msg::Msg(u"option '%s' needs a value");
constexpr std::u16string_view kUnknownOption = util::msg::Msg(u"unknown option '%s'");

unsigned ParseCodePage(std::string_view text, bool automatic = false) {
  // The word "auto" is accepted only where `automatic` is set and maps to 0. A literal "0" also
  // parses to 0.
  if (automatic && text == "auto") return 0;
  unsigned value = 0;
  // from_chars rejects a sign, leading spaces and trailing characters, so "-5", " 1252" and
  // "1252x" all fail; an out-of-range value fails too.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw UsageError(Tr(u"invalid code page number '%s'", text));
  return value;
}

// The text is lowercased in ASCII, so "UTF-8" and "Utf16LE" match. The result is the index 0, 1 or
// 2 stored in FormatIndex.
int ParseFormat(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "utf-8" || lower == "utf8") return 0;
  if (lower == "utf-16le" || lower == "utf16le") return 1;
  if (lower == "utf-16be" || lower == "utf16be") return 2;
  throw UsageError(Tr(u"invalid format '%s' (utf-8, utf-16le or utf-16be)", text));
}

// Matching is case-sensitive here, unlike the format names: "LF" is rejected.
text::LineEndMode ParseLineEnds(std::string_view text) {
  if (text == "crlf") return text::LineEndMode::CrLf;
  if (text == "lf") return text::LineEndMode::Lf;
  if (text == "keep") return text::LineEndMode::Keep;
  throw UsageError(Tr(u"invalid line ends '%s' (crlf, lf or keep)", text));
}

unsigned ParseJobs(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A job count of zero is rejected along with malformed text, so a parsed count is always at
  // least 1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
    throw UsageError(Tr(u"invalid number of jobs '%s' (1 or more)", text));
  return value;
}

}  // namespace

CliOptions ParseArguments(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> operands;
  bool optionsEnded = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any argument not starting with '-' are operands; after "--", every argument
    // is one, even one that begins with '-'.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }

    // The value of an option that takes one: "--opt=V", "--opt V", "-oV" or "-o V".
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first '='. For example, "--code-page=" gives an empty inline value, which
      // ParseCodePage then rejects.
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2) {
      // Bundled short options: "-ry", or "-c1252" / "-rc 1252".
      for (size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c == 'r')
          options.Subdirectories = true;
        else if (c == 'y')
          options.AssumeYes = true;
        else if (c == 'h')
          options.Help = true;
        else if (c == 'n')
          options.Check = true;
        else if (c == 'k')
          options.KeepGoing = true;
        else if (c == 'q')
          options.Quiet = true;
        else if (c == 'c' || c == 'f' || c == 'j') {
          std::string value;
          if (k + 1 < arg.size())
            value = arg.substr(k + 1);
          else if (i + 1 < args.size())
            value = args[++i];
          else
            throw UsageError(Tr(kNeedsValue, std::string{'-', c}));
          if (c == 'c')
            options.CodePage = ParseCodePage(value, true);
          else if (c == 'j')
            options.Jobs = ParseJobs(value);
          else
            options.FormatIndex = ParseFormat(value);
          break;
        } else {
          // An unknown letter ends the whole parse, and the message names just that letter, as in
          // "-x".
          throw UsageError(Tr(kUnknownOption, std::string{'-', c}));
        }
      }
      // A bundle has been fully handled here, so the dispatch by name below is skipped.
      continue;
    }

    // The next argument is consumed even when it starts with '-'. For example, "-c --yes" tries to
    // parse "--yes" as a code page and fails.
    const auto takeValue = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(Tr(kNeedsValue, name));
      return args[++i];
    };
    // Switches reject an attached value: "--quiet=1" is a usage error.
    const auto noValue = [&] {
      if (inlineValue) throw UsageError(Tr(u"option '%s' takes no value", name));
    };

    // Later options overwrite earlier ones: "--bom --no-bom" leaves WriteBom false, and the last
    // "-c" wins.
    if (name == "-h" || name == "--help") {
      noValue();
      options.Help = true;
    } else if (name == "--version") {
      noValue();
      options.Version = true;
    } else if (name == "--stdout") {
      noValue();
      options.ToStdout = true;
    } else if (name == "--list-code-pages") {
      noValue();
      options.ListCodePages = true;
    } else if (name == "-c" || name == "--code-page") {
      options.CodePage = ParseCodePage(takeValue(), true);
    } else if (name == "--line-ends") {
      options.LineEnds = ParseLineEnds(takeValue());
    } else if (name == "-j" || name == "--jobs") {
      options.Jobs = ParseJobs(takeValue());
    } else if (name == "--fallback") {
      options.Fallback = ParseCodePage(takeValue());
    } else if (name == "--bom-only") {
      noValue();
      options.BomOnly = true;
    } else if (name == "--strict") {
      noValue();
      options.Strict = true;
    } else if (name == "-n" || name == "--check") {
      noValue();
      options.Check = true;
    } else if (name == "-k" || name == "--keep-going") {
      noValue();
      options.KeepGoing = true;
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      options.Quiet = true;
    } else if (name == "--trash-replaced") {
      noValue();
      options.TrashReplaced = true;
    } else if (name == "--skip-existing") {
      noValue();
      options.SkipExisting = true;
    } else if (name == "--to-unicode") {
      noValue();
      options.DirectionIndex = 0;
    } else if (name == "--from-unicode") {
      noValue();
      options.DirectionIndex = 1;
    } else if (name == "-f" || name == "--format") {
      options.FormatIndex = ParseFormat(takeValue());
    } else if (name == "-r" || name == "--subdirs") {
      noValue();
      options.Subdirectories = true;
    } else if (name == "--bom") {
      noValue();
      options.WriteBom = true;
    } else if (name == "--no-bom") {
      noValue();
      options.WriteBom = false;
    } else if (name == "-y" || name == "--yes") {
      noValue();
      options.AssumeYes = true;
    } else {
      throw UsageError(Tr(kUnknownOption, name));
    }
  }

  // Help and version return before any operand checks, so stray operands do not stop them.
  if (options.Help || options.Version) return options;
  if (options.ListCodePages) {
    if (!operands.empty()) throw UsageError(Tr(u"--list-code-pages takes no operands"));
    return options;
  }
  // A code page of 0 stands for automatic detection, which is only allowed when converting to
  // Unicode (direction 0).
  if (options.CodePage == 0u && options.DirectionIndex != 0) throw UsageError(Tr(u"'-c auto' needs --to-unicode"));
  // A set fallback is accepted only together with automatic detection.
  if (options.Fallback && options.CodePage != 0u) throw UsageError(Tr(u"--fallback needs '-c auto'"));
  if (options.ToStdout) {
    if (options.Check) throw UsageError(Tr(u"--check cannot be used with --stdout"));
    if (operands.size() != 1)
      throw UsageError(
          Tr(u"--stdout takes one FILE (or - for standard input), got %s operand(s)", std::to_string(operands.size())));
    if (operands[0].empty()) throw UsageError(Tr(u"FILE is empty"));
    // "-" leaves InputFile as it was; it names standard input.
    if (operands[0] != "-") options.InputFile = fs::FromNativePath(operands[0]);
    return options;
  }
  // The directory form needs exactly three operands, in the order source, patterns, destination.
  if (operands.size() != 3)
    throw UsageError(Tr(u"expected SOURCE_DIR PATTERNS DEST_DIR, got %s operand(s)", std::to_string(operands.size())));
  // An empty name is no folder: it would otherwise stand for the current one.
  if (operands[0].empty()) throw UsageError(Tr(u"SOURCE_DIR is empty"));
  if (operands[1].empty()) throw UsageError(Tr(u"PATTERNS is empty"));
  // Patterns made only of separators, such as ";;", contain no pattern.
  if (operands[1].find_first_not_of(';') == std::string::npos) throw UsageError(Tr(u"PATTERNS holds no pattern"));
  if (operands[2].empty()) throw UsageError(Tr(u"DEST_DIR is empty"));
  options.SourceDir = fs::FromNativePath(operands[0]);
  options.Patterns = fs::FromNativePath(operands[1]);
  options.DestDir = fs::FromNativePath(operands[2]);
  return options;
}

std::string VersionText() { return std::string("codeshift-cli ") + CS_VERSION + "\n" + CS_COPYRIGHT + "\n"; }

std::string UsageText() {
  // The whole help text is looked up as one message, so a translation replaces it entirely.
  return Tr(
      uR"(Usage: codeshift-cli [options] SOURCE_DIR PATTERNS DEST_DIR
       codeshift-cli [options] --stdout FILE
       codeshift-cli --list-code-pages
       codeshift-cli --version

Converts every file below SOURCE_DIR whose name matches one of PATTERNS (file names or
masks with * and ?, separated by ';', e.g. "*.txt;*.csv") between a legacy code page and
a Unicode form, and writes it under the same relative path below DEST_DIR. With
--stdout, FILE (or standard input for "-") is converted to standard output instead, in
the same way.

To Unicode, a file without byte-order mark that is valid UTF-8 (with at least one
non-ASCII character) or UTF-16 (by its NUL bytes) is read as such, a file with other NUL
bytes is skipped as not text, and any other file is read in the code page.

Options:
  -c, --code-page N     legacy code page number (default: the locale's ANSI code page);
                        "auto": found for each file (to Unicode only)
      --fallback N      with "-c auto": the page for a file whose page is not found
                        (otherwise such a file is not converted and counts as failed)
      --to-unicode      convert from the code page to Unicode (default)
      --from-unicode    convert from Unicode to the code page
  -f, --format FORM     Unicode form: utf-8 (default), utf-16le or utf-16be
  -r, --subdirs         include subdirectories
      --bom             write a byte-order mark (default)
      --no-bom          write no byte-order mark
      --line-ends MODE  line ends of the written text: crlf (default), lf, or keep
                        (as found, none added at the end)
      --bom-only        to Unicode: only a byte-order mark makes a file Unicode
      --strict          from Unicode: do not write a file with characters the code page
                        lacks (it counts as failed); without it they become "?" and the
                        log counts them
  -n, --check           read every file as a run would, write nothing, create nothing;
                        log what a run would do
  -k, --keep-going      log a file that fails and go on with the next one
      --trash-replaced  move each file the run replaces to the Trash first, so that it
                        can be restored
      --skip-existing   leave a destination that exists alone (and log it)
  -j, --jobs N          convert N files at once (default: one per processor); the log
                        and the result are those of one file after another
  -y, --yes             create a missing DEST_DIR without asking
  -q, --quiet           no log and no progress line; errors only
      --stdout          convert the one FILE ("-": standard input) to standard output;
                        no log, errors on standard error
      --list-code-pages list the code pages (display text and number, one a line)
  -h, --help            show this text
      --version         show the version

Exit status: 0 when the run completed (a check: when every file would convert without
replaced characters; --stdout: when the file was converted), 1 when an error ended it or
a file failed, 2 for a usage error.
)");
}

}  // namespace codeshift::cli
