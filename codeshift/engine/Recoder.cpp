// Recoding of one text file between a legacy code page and a Unicode form, streamed block by
// block from the source into the safe writer's temporary file.
#include "codeshift/engine/Recoder.h"

#include "codeshift/engine/CodePageCatalogue.h"
#include "codeshift/engine/KernelPath.h"
#include "codeshift/engine/StreamTranscoder.h"
#include "codeshift/engine/WorkerPool.h"
#include "fs/Descriptors.h"
#include "fs/FileIO.h"
#include "fs/FileSystemCalls.h"
#include "fs/NativePath.h"
#include "l10n/Translate.h"
#include "text/CodePages.h"
#include "text/kernels/Transcode.h"
#include "util/FileUtils.h"
#include "util/StringUtils.h"
#include "util/Utf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace codeshift {
namespace {

constexpr size_t kBlock = size_t{128} << 10;    // source bytes read at a time
constexpr size_t kWriteAt = size_t{256} << 10;  // output gathered before it is written
constexpr unsigned kMostThreads = 64;           // threads one file is converted on, at most
// Pieces of a round per thread: a round ends in a wait for its slowest piece, and on a busy
// machine each wait costs a wake-up, so a round gives each thread a few pieces.
constexpr unsigned kPiecesPerThread = 4;
constexpr std::u16string_view kPageNotFound = msg::Msg(u"      Code page not found - not converted!");

// The translated text with its one "%s" filled in.
std::u16string FormatLine(std::u16string_view english, std::u16string_view argument) {
  return util::FillFirst(l10n::gettext(english), argument);
}

std::u16string DestinationName(const std::u16string& fileName, const std::u16string& targetDir) {
  const size_t slash = fileName.rfind(util::PathDelim);
  return util::JoinPath(targetDir, slash == std::u16string::npos ? std::u16string_view(fileName)
                                                                 : std::u16string_view(fileName).substr(slash + 1));
}

// The Unicode form whose byte-order mark begins the bytes (65001, 1200, 1201, or 12000 and
// 12001 for UTF-32LE and UTF-32BE), or 0.
unsigned MarkedCodePage(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return 65001;
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return 12000;
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return 12001;
  if (bytes.starts_with("\xFF\xFE")) return 1200;
  if (bytes.starts_with("\xFE\xFF")) return 1201;
  return 0;
}

size_t MarkLength(unsigned codePage) { return codePage == 65001 ? 3 : 2; }

bool IsUnicodeForm(unsigned codePage) { return codePage == 65001 || codePage == 1200 || codePage == 1201; }

// True when no byte has its high bit set; eight at a time.
bool IsAscii(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  std::uint64_t any = 0;
  for (; n >= 32; p += 32, n -= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, 32);
    any |= w[0] | w[1] | w[2] | w[3];
  }
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    any |= w;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & 0x8080808080808080ull) == 0;
}

// What the NUL bytes of a first block say: UTF-16LE (1200) or UTF-16BE (1201) when they sit
// (nearly) only at odd or only at even offsets and are not rare; 0 when the bytes are not
// text. Only called for a block that holds a NUL.
unsigned Utf16ByNuls(std::string_view bytes) {
  std::uint64_t even = 0, odd = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') ++(i % 2 == 0 ? even : odd);
  const std::uint64_t units = (bytes.size() + 1) / 2;
  // A character U+xx00 puts a NUL on the other side; a text has a few of them at most. ASCII
  // characters and line ends make NULs common in any UTF-16 text with lines.
  const auto dominates = [units](std::uint64_t many, std::uint64_t few) {
    return many > 0 && few * 4 <= many && many * 32 >= units;
  };
  if (dominates(odd, even)) return 1200;
  if (dominates(even, odd)) return 1201;
  return 0;
}

// The translated text with its placeholders filled in order: %s and %u from `values`, and
// %04X (a code point) from `character`.
std::u16string FormatPlaces(std::u16string_view english, std::initializer_list<std::u16string> values,
                            char32_t character = 0) {
  std::u16string text = l10n::gettext(english);
  for (const std::u16string& value : values) text = util::FillFirst(std::move(text), value);
  if (const size_t pos = text.find(u"%04X"); pos != std::u16string::npos) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(character));
    text.replace(pos, 4, util::FromUtf8(hex));
  }
  return text;
}

std::u16string Decimal(std::uint64_t n) { return util::DecimalText(static_cast<long long>(n)); }

// Where the byte at `offset` of the file stands, read again from the start in the form or
// page it was read in (`skip`: the length of its byte-order mark). Only after an error or a
// replacement, so that the reading path stays lean.
TextPlace PlaceOf(const std::u16string& fileName, unsigned form, size_t skip, std::uint64_t offset) {
  TextPlace place;
  place.offset = offset;
  fs::FileReader reader;
  if (reader.Open(fileName) != fs::FileReader::Status::Opened) return place;
  const size_t unit = form == 1200 || form == 1201 ? 2 : 1;
  const bool big = form == 1201;
  std::uint64_t line = 1, column = 1;
  bool afterCR = false;
  std::vector<char> buffer(size_t{64} << 10);
  std::string tail;  // the bytes from `offset` on, for the character there
  std::uint64_t pos = 0;
  unsigned char pending[2];
  size_t pendingCount = 0;
  try {
    for (;;) {
      const size_t n = reader.Read(buffer.data(), buffer.size());
      for (size_t k = 0; k < n; ++k, ++pos) {
        const auto b = static_cast<unsigned char>(buffer[k]);
        if (pos < skip) continue;
        if (pos >= offset) {
          tail.push_back(static_cast<char>(b));
          continue;
        }
        pending[pendingCount++] = b;
        if (pendingCount < unit) continue;
        pendingCount = 0;
        const unsigned value = unit == 1 ? pending[0]
                               : big     ? (pending[0] << 8) | pending[1]
                                         : pending[0] | (pending[1] << 8);
        const bool starts = form == 65001 ? (value & 0xC0) != 0x80 : unit == 2 ? (value & 0xFC00) != 0xDC00 : true;
        if (!starts) continue;
        if (value == '\r') {
          ++line, column = 1, afterCR = true;
        } else if (value == '\n') {
          if (!afterCR) ++line, column = 1;
          afterCR = false;
        } else {
          ++column, afterCR = false;
        }
      }
      if (n < buffer.size() || tail.size() >= 4) break;
    }
  } catch (const util::AppError&) {
    return place;  // the place stays unknown; the error that asked for it is reported
  }
  place.line = line;
  place.column = column;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  if (form == 65001 && !tail.empty()) {
    const unsigned b = t[0];
    const size_t need = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = need == 1 ? b : need == 2 ? b & 0x1F : need == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < need && k < tail.size(); ++k) c = (c << 6) | (t[k] & 0x3F);
    place.character = c;
  } else if (unit == 2 && tail.size() >= 2) {
    const auto at = [&](size_t k) -> char32_t { return big ? (t[k] << 8) | t[k + 1] : t[k] | (t[k + 1] << 8); };
    char32_t c = at(0);
    if (c >= 0xD800 && c <= 0xDBFF && tail.size() >= 4 && at(2) >= 0xDC00 && at(2) <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (at(2) - 0xDC00);
    place.character = c;
  } else if (!tail.empty()) {
    place.character = t[0];
  }
  return place;
}

// The error with " (byte offset %s, line %s, column %s)" added for the place.
util::AppError WithPlace(util::AppError error, const TextPlace& place) {
  if (place.line == 0) return error.Append(msg::Msg(u" (byte offset %s)"), {Decimal(place.offset)});
  return error.Append(msg::Msg(u" (byte offset %s, line %s, column %s)"),
                      {Decimal(place.offset), Decimal(place.line), Decimal(place.column)});
}

struct IdentityHash {
  size_t operator()(const fs::FileIdentity& id) const {
    return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
  }
};

// How a file is read: its page or form, the length of its mark, and whether a later block
// may still change the choice.
struct Plan {
  enum class Watch {
    None,
    Utf8,   // read as UTF-8 on the first block's word: an invalid sequence later makes it legacy
    Ascii,  // only ASCII so far, read in the legacy page: a later non-ASCII block decides
  };
  unsigned source = 0;
  size_t skip = 0;
  Watch watch = Watch::None;
};

// Thrown inside Convert when a later block overturns the plan: the file is read again.
struct Restart {
  Plan plan;
};

// Thrown by ConvertInPieces when a plan that a later block may overturn meets a block that
// could: the file is read again block by block, which decides as it always does.
struct ReadInOrder {};

}  // namespace

struct Recoder::State {
  State(const TextEncoding& unicodeEncoding, const ConvertOptions& convertOptions, bool batchReplacements)
      : unicode(unicodeEncoding), options(convertOptions), batch(batchReplacements) {
    // Each waiting file holds its own descriptor and one of its folder; some are kept for
    // the reader, the walk and the program itself.
    constexpr size_t kKept = 16;
    const size_t free = fs::FreeDescriptors();
    maxWaiting = std::min(kMaxWaiting, free > kKept ? (free - kKept) / 2 : 0);
    if (maxWaiting == 0) batch = false;
  }

  TextEncoding unicode;
  ConvertOptions options;
  std::optional<TextEncoding> legacy;      // the selected page, made at the first file that exists
  std::map<unsigned, TextEncoding> pages;  // pages found per file
  std::map<std::pair<unsigned, unsigned>, std::unique_ptr<StreamTranscoder>> transcoders;
  std::unique_ptr<char[]> in{new char[kBlock]};
  std::unique_ptr<char[]> scratch;  // the UTF-8 check's output, made when first needed
  std::string out;
  fs::FileReader reader;
  fs::FolderHandles folders;  // the source's and the destination's folder, for the next file
  // The files this run wrote, with the name each was written under.
  std::unordered_map<fs::FileIdentity, std::u16string, IdentityHash> written;
  bool batch;
  size_t maxWaiting = kMaxWaiting;
  FileReport report;
  using Waiting = Recoder::WaitingFile;
  std::vector<Waiting> waiting;  // complete files that replace others, not yet named

  // One large file on several threads: the pool (made at the first such file, kept for the
  // run), a converter for each piece of a round, and two rounds: while the workers convert
  // one and read the text of the next, this thread writes the one before.
  struct Piece {
    std::string_view in;
    bool finish = true;           // the piece ends its text (else the next round goes on with it)
    std::uint64_t textStart = 0;  // where its text starts in the file's text
    std::unique_ptr<char[]> out;  // ConvertIntoBound(width) bytes, written by the kernels directly
    size_t outSize = 0;
    Replacements replaced;  // of the text a finished piece ended
    std::exception_ptr error;
  };
  struct Round {
    std::unique_ptr<char[]> span;
    size_t have = 0;            // bytes in the span
    std::uint64_t spanAt = 0;   // the text offset of span[0]
    bool atEnd = false;         // the file was read to its end when the span was filled
    size_t got = 0;             // bytes the last fill read
    std::exception_ptr failed;  // of the last fill
    std::vector<Piece> pieces;  // of which `count` are in use
    size_t count = 0;
    bool last = false;  // the round ends the text
  };
  std::unique_ptr<WorkerPool> pool;
  std::vector<std::unique_ptr<KernelConverter>> paths;  // paths[0] goes on with an open text
  std::pair<unsigned, unsigned> pathPair{0, 0};         // the pages they convert between
  Round rounds[2];
  size_t spanSize = 0;
  size_t pieceRoom = 0;  // of each piece's output

  Replacements ConvertInPieces(const LineCut& cut, const Plan& plan, unsigned target, size_t n, std::uint64_t& done,
                               std::uint64_t size, const std::function<void(std::string_view)>& write);

  bool WillBeReplaced(const fs::FileIdentity& file) const {
    for (const Waiting& w : waiting)
      if (w.writer->Replaced() == file) return true;
    return false;
  }

  StreamTranscoder& Transcoder(unsigned source, unsigned target) {
    std::unique_ptr<StreamTranscoder>& t = transcoders[{source, target}];
    if (!t) t = std::make_unique<StreamTranscoder>(source, target, options.lineEnds);
    return *t;
  }

  const TextEncoding& Page(unsigned codePage) {
    auto it = pages.find(codePage);
    if (it == pages.end()) it = pages.emplace(codePage, TextEncoding::Make(codePage)).first;
    return it->second;
  }

  // True when the bytes are strict UTF-8 (a sequence cut by the end of a block that is not
  // the file's last counts as sound), through the vector kernels.
  bool ValidUtf8(std::string_view bytes, bool last) {
    if (!scratch) scratch.reset(new char[text::KernelOutputBound(kBlock)]);
    text::LineEnds lines;
    const text::BlockResult r =
        text::UnicodeToUnicode(text::TextForm::Utf8, bytes, last, text::TextForm::Utf8, lines, scratch.get());
    return r.valid && (r.read == bytes.size() || !last);
  }
};

// Converts the text of a file on the pool's threads and writes it in order: `n` bytes of the
// file are in s.in (`plan.skip` of them its mark), the rest is read on. Each round is a span
// of the text cut after line feeds into pieces of up to parallelPiece bytes, a few per thread
// (where no line feed is in reach, the first piece takes that much and its converter goes on
// in the next round); what is left after the last cut begins the next round's span. The
// workers convert a round's pieces and fill the next round's span (one task of the same job),
// while this thread only writes the round before: the reading and the writing, each as much
// as cat does, go on at the same time. Throws as the block-by-block reading would: the first
// invalid byte in file order (offset within the text), RunCancelled, util::AppError. Returns
// the text's replacements.
Replacements Recoder::State::ConvertInPieces(const LineCut& cut, const Plan& plan, unsigned target, size_t n,
                                             std::uint64_t& done, std::uint64_t size,
                                             const std::function<void(std::string_view)>& write) {
  const unsigned threads = std::min(options.threads, kMostThreads);
  const unsigned perRound = threads * kPiecesPerThread;
  const size_t width = std::max<size_t>(2, options.parallelPiece & ~size_t{1});  // whole UTF-16 units
  const size_t wantSpan = std::max(kBlock, perRound * width);
  const size_t wantRoom = ConvertIntoBound(width);
  if (!pool) pool = std::make_unique<WorkerPool>(threads);
  const std::pair<unsigned, unsigned> pair{plan.source, target};
  if (pathPair != pair || paths.size() != perRound) {
    paths.clear();
    for (unsigned i = 0; i < perRound; ++i) paths.push_back(MakeKernelPath(plan.source, target, options.lineEnds));
    pathPair = pair;
  }
  for (const auto& path : paths) path->Reset();
  for (Round& round : rounds) {
    if (spanSize != wantSpan) round.span.reset(new char[wantSpan]);
    round.pieces.resize(perRound);
    for (Piece& piece : round.pieces)
      if (!piece.out || pieceRoom != wantRoom) piece.out.reset(new char[wantRoom]);
    round.have = 0;
  }
  spanSize = wantSpan;
  pieceRoom = wantRoom;
  if (!out.empty()) write(out);  // the mark
  out.clear();

  std::uint64_t textBytes = 0, written = 0;
  // Reads on into the round's span, on a worker (it keeps its failure for this thread); the
  // file's end is kept from one span to the next.
  bool atEnd = n < kBlock;
  const auto fill = [&](Round& round) noexcept {
    round.got = 0;
    round.failed = nullptr;
    try {
      if (!atEnd && round.have < spanSize) {
        const size_t want = spanSize - round.have;
        const size_t got = reader.Read(round.span.get() + round.have, want);
        if (plan.watch == Plan::Watch::Ascii && !IsAscii({round.span.get() + round.have, got})) throw ReadInOrder{};
        round.have += got;
        round.got = got;
        atEnd = got < want;
      }
    } catch (...) {
      round.failed = std::current_exception();
    }
    round.atEnd = atEnd;
  };
  // What a fill read is counted here, once its job is done.
  const auto filled = [&](Round& round) {
    if (round.failed) std::rethrow_exception(round.failed);
    textBytes += round.got;
    done += round.got;
    report.bytesRead = done;
  };
  bool open = false;  // paths[0] holds a text that goes on
  std::uint64_t openStart = 0;
  // Cuts the round's span into pieces; what is left goes to the front of `next`.
  const auto cutRound = [&](Round& round, Round& next) {
    const char* span = round.span.get();
    size_t start = 0;
    round.count = 0;
    for (unsigned i = 0; i < perRound; ++i) {
      const size_t remaining = round.have - start;
      if (remaining == 0 && (i > 0 || !round.atEnd)) break;
      size_t end = round.have;
      bool finish = true;
      if (!round.atEnd || remaining > width) {
        const size_t limit = start + std::min(width, remaining);
        end = LastLineCut(cut, {span, round.have}, start, limit);
        if (end == start) {
          if (i > 0) break;  // the rest waits for the next round
          end = limit;
          finish = false;
        }
      }
      Piece& piece = round.pieces[round.count++];
      piece.in = {span + start, end - start};
      piece.finish = finish;
      piece.textStart = i == 0 && open ? openStart : round.spanAt + start;
      start = end;
      if (!finish) break;
    }
    const Piece& tail = round.pieces[round.count - 1];
    open = !tail.finish;
    if (open) openStart = tail.textStart;
    round.last = round.atEnd && start == round.have && tail.finish;
    std::memcpy(next.span.get(), span + start, round.have - start);
    next.have = round.have - start;
    next.spanAt = round.spanAt + start;
  };
  const auto convert = [](Piece& piece, KernelConverter& path) {
    piece.outSize = 0;
    piece.error = nullptr;
    try {
      piece.outSize = path.ConvertInto(piece.in, piece.finish, piece.out.get());
      if (piece.finish) piece.replaced = path.Replaced();
    } catch (...) {
      piece.error = std::current_exception();
      path.Reset();
    }
  };
  // A job: the pieces of `converting`, and first (the longest task) the fill of `filling`.
  Round* converting = nullptr;
  Round* filling = nullptr;
  const std::function<void(size_t)> task = [&](size_t i) {
    if (filling == nullptr) {
      convert(converting->pieces[i], *paths[i]);
    } else if (i == 0) {
      fill(*filling);
    } else {
      convert(converting->pieces[i - 1], *paths[i - 1]);
    }
  };
  // A failure while a job runs waits for it: its buffers are the state's.
  struct Waiter {
    WorkerPool& pool;
    bool busy = false;
    ~Waiter() {
      if (busy) pool.Wait();
    }
  } waiter{*pool};
  const auto start = [&](Round& round, Round* toFill) {
    converting = &round;
    filling = toFill;
    pool->Start(round.count + (toFill != nullptr ? 1 : 0), task);
    waiter.busy = true;
  };

  Round* current = &rounds[0];
  Round* other = &rounds[1];
  current->have = n - plan.skip;
  current->spanAt = 0;
  std::memcpy(current->span.get(), in.get() + plan.skip, current->have);
  textBytes = current->have;
  fill(*current);
  filled(*current);
  cutRound(*current, *other);
  start(*current, current->last ? nullptr : other);
  Replacements replaced;
  for (;;) {
    pool->Wait();
    waiter.busy = false;
    for (size_t i = 0; i < current->count; ++i) {
      const Piece& piece = current->pieces[i];
      if (piece.error) {
        try {
          std::rethrow_exception(piece.error);
        } catch (const InvalidTextError& error) {
          if (plan.watch == Plan::Watch::Utf8) throw ReadInOrder{};  // not UTF-8 after all?
          throw InvalidTextError(piece.textStart + error.Offset());
        }
      }
      if (piece.finish && piece.replaced.count > 0) {
        if (replaced.count == 0) replaced.firstOffset = piece.textStart + piece.replaced.firstOffset;
        replaced.count += piece.replaced.count;
      }
    }
    const bool last = current->last;
    if (!last) {
      filled(*other);  // after the pieces: an error in the text before comes first
      cutRound(*other, *current);
      start(*other, other->last ? nullptr : current);
    }
    for (size_t i = 0; i < current->count; ++i) {
      const Piece& piece = current->pieces[i];
      written += piece.outSize;
      if (piece.outSize > 0) write({piece.out.get(), piece.outSize});
    }
    if (last) break;
    if (done < size && options.progress && !options.progress(done, size)) throw RunCancelled{};
    std::swap(current, other);
  }
  // Every character gives at least one byte, so bytes without output gave no character.
  if (textBytes > 0 && written == 0) throw InvalidTextError(0);
  return replaced;
}

Recoder::Recoder(const TextEncoding& unicodeEncoding, const ConvertOptions& options, bool batchReplacements)
    : state_(std::make_unique<State>(unicodeEncoding, options, batchReplacements)) {}

Recoder::~Recoder() = default;

const FileReport& Recoder::LastReport() const { return state_->report; }

FileOutcome Recoder::Convert(const std::u16string& fileName, const std::u16string& targetDir, const LogSink& log,
                             bool newFolder) {
  State& s = *state_;
  s.report = FileReport();
  log(l10n::gettext(u"=> File: ") + util::ElidePath(fileName, 100));
  fs::FileReader& reader = s.reader;
  const auto sourceRoot =
      s.options.sourceRoot ? std::optional<std::u16string_view>(*s.options.sourceRoot) : std::nullopt;
  fs::FileReader::Status status = reader.Open(fileName, sourceRoot, &s.folders);
  if (status == fs::FileReader::Status::Opened && s.WillBeReplaced(fs::IdentityOf(reader.Info()))) {
    // A waiting file of this run replaces this one: named first, the name leads to the file
    // the run wrote, as it would have without the wait.
    reader.Close();
    CommitWaiting();
    status = reader.Open(fileName, sourceRoot, &s.folders);
  }
  if (status == fs::FileReader::Status::Missing) {
    s.report.openError = reader.Error();
    return FileOutcome::Missing;
  }
  if (status == fs::FileReader::Status::Refused) {
    log(l10n::gettext(u"      A link to a file of another owner - not followed!"));
    return FileOutcome::Refused;
  }
  struct Closer {
    fs::FileReader& reader;
    ~Closer() { reader.Close(); }
  } closer{reader};
  if (status == fs::FileReader::Status::Opened && s.written.contains(fs::IdentityOf(reader.Info()))) {
    log(l10n::gettext(u"      Already converted in this run - skipped!"));
    return FileOutcome::AlreadyWritten;
  }
  const ConvertOptions& options = s.options;
  if (options.skipExisting) {
    struct stat st {};
    if (fs::FileSystem().lstat(fs::ToNativePath(DestinationName(fileName, targetDir)).c_str(), &st) == 0) {
      log(options.checkOnly ? l10n::gettext(u"      The destination exists - would be skipped.")
                            : l10n::gettext(u"      The destination exists - skipped!"));
      return FileOutcome::Existing;
    }
  }
  const bool toUnicode = options.direction == Direction::ToUnicode;
  const bool automatic = toUnicode && (options.legacyCodePage & 0xFFFF) == 0;
  if (!automatic && !s.legacy) s.legacy = TextEncoding::Make(options.legacyCodePage & 0xFFFF);
  const bool check = options.checkOnly;
  const unsigned unicodeCp = s.unicode.CodePage();
  // "from Unicode" names its target before it reads; a failure after that says so.
  bool announced = false;
  if (!toUnicode && !check) {
    log(FormatLine(u"      Converted to %s!", s.legacy->DisplayName()));
    announced = true;
  }
  const auto failedAfterAnnouncement = [&] {
    if (announced) log(l10n::gettext(u"      Failed - nothing written."));
  };
  if (status == fs::FileReader::Status::Failed) {
    failedAfterAnnouncement();
    reader.ThrowOpenError();
  }
  const fs::FileIdentity identity = fs::IdentityOf(reader.Info());
  const std::uint64_t size = static_cast<std::uint64_t>(reader.Info().st_size);

  size_t n = 0;
  std::uint64_t done = 0;
  const auto readFirst = [&] {
    n = reader.Read(s.in.get(), kBlock);
    done = n;
    s.report.bytesRead = done;
  };

  // The legacy page of a text (automatic: found from the sample); 0 when none is found.
  const auto legacyPage = [&](std::string_view sample, bool ascii) -> unsigned {
    if (!automatic) return s.legacy->CodePage();
    // ASCII reads the same in every page the detector could name.
    if (ascii) return options.fallbackCodePage != 0 ? options.fallbackCodePage : text::DefaultAnsiCodePage();
    const unsigned found = options.detectPage ? options.detectPage(sample) & 0xFFFF : 0;
    if (found != 0 && text::IsValidCodePage(found)) {
      log(FormatLine(u"      Code page found: %s", CodePageEntryText(text::CodePageSystemName(found), found)));
      return found;
    }
    if (options.fallbackCodePage != 0) {
      log(FormatLine(u"      Code page not found - read as %s",
                     CodePageEntryText(text::CodePageSystemName(options.fallbackCodePage), options.fallbackCodePage)));
      return options.fallbackCodePage;
    }
    return 0;
  };

  std::u16string line;  // what the file came to; logged once it is read (and, in a run, written)
  std::optional<Plan> plan;
  std::function<std::u16string()> announcement;
  try {
    readFirst();
    const std::string_view first(s.in.get(), n);
    const bool whole = n < kBlock;
    if (toUnicode) {
      const unsigned marked = MarkedCodePage(first);
      if (marked == 12000 || marked == 12001) {
        log(FormatLine(u"      Coded in %s, which is not supported - not converted!",
                       marked == 12000 ? u"UTF-32LE" : u"UTF-32BE"));
        return FileOutcome::Unsupported;
      }
      if (marked != 0) {
        plan = Plan{marked, MarkLength(marked), Plan::Watch::None};
      } else if (!options.bomOnly) {
        const bool ascii = IsAscii(first);
        if (!ascii && s.ValidUtf8(first, whole)) {
          plan = Plan{65001, 0, whole ? Plan::Watch::None : Plan::Watch::Utf8};
        } else if (std::memchr(first.data(), 0, first.size()) != nullptr) {
          const unsigned form = Utf16ByNuls(first);
          if (form == 0) {
            log(l10n::gettext(u"      Not a text file - skipped!"));
            return FileOutcome::NotText;
          }
          plan = Plan{form, 0, Plan::Watch::None};
        } else if (ascii) {
          plan = Plan{legacyPage(first, true), 0, whole ? Plan::Watch::None : Plan::Watch::Ascii};
        }
      }
      if (!plan) plan = Plan{legacyPage(first, false), 0, Plan::Watch::None};
      if (plan->source == 0) {
        log(l10n::gettext(kPageNotFound));
        return FileOutcome::PageNotFound;
      }
    } else {
      // A text that carries the mark of another Unicode form is read in that form.
      const unsigned marked = MarkedCodePage(first);
      const bool form = marked != 0 && IsUnicodeForm(marked);
      plan = Plan{form ? marked : unicodeCp, form ? MarkLength(marked) : 0, Plan::Watch::None};
    }

    const unsigned target = toUnicode ? unicodeCp : s.legacy->CodePage();
    // What the file comes to, as the plan stands. `target` by value: the catch below calls it
    // when this block's locals are gone.
    announcement = [&, target]() -> std::u16string {
      const std::u16string& targetName = toUnicode ? s.unicode.DisplayName() : s.legacy->DisplayName();
      const std::u16string sourceName =
          plan->source == unicodeCp ? s.unicode.DisplayName() : s.Page(plan->source).DisplayName();
      if (check)
        return plan->source == target && toUnicode
                   ? FormatLine(u"      Is already coded with %s - would be copied.", targetName)
                   : FormatPlaces(u"      Would be converted from %s to %s.", {sourceName, targetName});
      if (!toUnicode) return {};  // announced before the file was read
      if (plan->source == target) return FormatLine(u"      Is already coded with %s - copied!", targetName);
      if (IsUnicodeForm(plan->source)) return FormatPlaces(u"      Converted from %s to %s!", {sourceName, targetName});
      return FormatLine(u"      Converted to %s!", targetName);
    };
    std::string_view preamble;
    if (options.writeBom) preamble = toUnicode ? s.unicode.Preamble() : s.legacy->Preamble();
    std::unique_ptr<fs::SafeFileWriter> writer;
    const bool toOutput = static_cast<bool>(options.output.write);
    const std::u16string destination = check || toOutput ? std::u16string() : DestinationName(fileName, targetDir);
    const auto makeWriter = [&] {
      auto made = std::make_unique<fs::SafeFileWriter>(
          destination, reader.Info().st_mode & 0777,  // a new file's mode, as cp gives it
          options.destRoot ? std::optional<std::u16string_view>(*options.destRoot) : std::nullopt, &reader, &s.folders,
          newFolder);
      made->TrashReplaced(options.trashReplaced);
      return made;
    };
    bool inOrder = false;                       // block by block, also with threads
    std::optional<Replacements> pieceReplaced;  // of a text converted in pieces
    for (;;) {                                  // once, or again from the start when a later block overturns the plan
      StreamTranscoder& transcoder = s.Transcoder(plan->source, target);
      try {
        if (!check && !toOutput) {
          writer = makeWriter();
          if (writer->Replacing() && s.WillBeReplaced(writer->Replaced())) {
            // A waiting file replaces it: named first, the name is seen as the run leaves it.
            writer.reset();
            CommitWaiting();
            writer = makeWriter();
          }
          // A file system that folds case (or otherwise takes two names for one) leads the
          // name to a file this run wrote under another: replacing it would lose that file.
          const auto earlier = writer->Replacing() ? s.written.find(writer->Replaced()) : s.written.end();
          if (earlier != s.written.end() && earlier->second != destination)
            throw util::AppError(
                FormatPlaces(u"Cannot create file \"%s\": the file system takes it for \"%s\", written earlier in "
                             u"this run.",
                             {fs::AbsoluteFileName(destination), fs::AbsoluteFileName(earlier->second)}));
          if (writer->Replacing() && options.protectedDestination && options.protectedDestination(writer->Replaced())) {
            transcoder.Reset();
            log(util::FillFirst(
                l10n::gettext(u"      The destination \"%s\" is a source file of this run - not replaced!"),
                destination));
            return FileOutcome::Refused;
          }
        }
        std::string& out = s.out;
        out.assign(preamble);
        const std::optional<LineCut> cut = LineCutOf(plan->source, target);
        if (cut && !inOrder && options.threads > 1 && size >= options.parallelFrom) {
          pieceReplaced = s.ConvertInPieces(*cut, *plan, target, n, done, size, [&](std::string_view bytes) {
            if (writer) writer->Write(bytes);
            if (toOutput) options.output.write(bytes);
          });
          break;
        }
        std::string_view block(s.in.get() + plan->skip, n - plan->skip);
        bool firstBlock = true;
        for (;;) {
          if (plan->watch == Plan::Watch::Ascii && !firstBlock && !IsAscii(block)) {
            // The first non-ASCII block decides: UTF-8, or the legacy page (found now when
            // automatic); read again from the start unless the page stays.
            const bool last = n < kBlock;
            if (s.ValidUtf8(block, last)) throw Restart{Plan{65001, 0, last ? Plan::Watch::None : Plan::Watch::Utf8}};
            const unsigned page = legacyPage(block, false);
            if (page != plan->source) throw Restart{Plan{page, 0, Plan::Watch::None}};
            plan->watch = Plan::Watch::None;
          }
          firstBlock = false;
          transcoder.Convert(block, out);
          if (out.size() >= kWriteAt) {
            if (writer) writer->Write(out);
            if (toOutput) options.output.write(out);
            out.clear();
          }
          if (n < kBlock) break;  // the reader fills a block unless the file ends
          // Between blocks only: a file read to its size is done, whatever a last read says.
          if (done < size && options.progress && !options.progress(done, size)) throw RunCancelled{};
          n = reader.Read(s.in.get(), kBlock);
          if (n == 0) break;
          done += n;
          s.report.bytesRead = done;
          block = {s.in.get(), n};
        }
        transcoder.Finish(out);
        if (writer) writer->Write(out);
        if (toOutput) options.output.write(out);
        out.clear();
        break;
      } catch (const InvalidTextError&) {
        transcoder.Reset();
        s.out.clear();
        writer.reset();
        if (toOutput && options.output.restart) options.output.restart();
        if (plan->watch != Plan::Watch::Utf8) throw;
        // Not UTF-8 after all: a legacy text, read again.
        const unsigned page = legacyPage({s.in.get(), n}, false);
        if (page == 0) {
          log(l10n::gettext(kPageNotFound));
          return FileOutcome::PageNotFound;
        }
        plan = Plan{page, 0, Plan::Watch::None};
      } catch (const ReadInOrder&) {
        transcoder.Reset();
        s.out.clear();
        writer.reset();
        inOrder = true;
      } catch (Restart& restart) {
        transcoder.Reset();
        s.out.clear();
        writer.reset();
        if (toOutput && options.output.restart) options.output.restart();
        if (restart.plan.source == 0) {
          log(l10n::gettext(kPageNotFound));
          return FileOutcome::PageNotFound;
        }
        plan = restart.plan;
      } catch (...) {
        transcoder.Reset();
        s.out.clear();
        throw;
      }
      reader.Close();
      if (reader.Open(fileName, sourceRoot, &s.folders) != fs::FileReader::Status::Opened ||
          !(fs::IdentityOf(reader.Info()) == identity))
        throw util::AppError(msg::kChangedWhileRead, fs::AbsoluteFileName(fileName), 0);
      readFirst();
    }

    // What was read of a file appended to, cut or rewritten meanwhile is no whole text: its
    // destination stays as it was.
    if (reader.ChangedSinceOpen()) {
      writer.reset();
      s.Transcoder(plan->source, target).Reset();
      log(check ? l10n::gettext(u"      Changed while it was read - would not be converted!")
                : l10n::gettext(u"      Changed while it was read - not converted!"));
      return FileOutcome::Refused;
    }
    s.report.sourceCodePage = plan->source;
    const Replacements replaced = pieceReplaced ? *pieceReplaced : s.Transcoder(plan->source, target).Replaced();
    const std::u16string& targetName = toUnicode ? s.unicode.DisplayName() : s.legacy->DisplayName();
    line = announcement();
    if (replaced.count > 0) {
      s.report.replaced = replaced.count;
      s.report.firstReplaced = PlaceOf(fileName, plan->source, plan->skip, plan->skip + replaced.firstOffset);
      const TextPlace& at = s.report.firstReplaced;
      if (!line.empty()) log(line);
      line.clear();
      log(FormatPlaces(
          u"      %u characters had no equivalent in %s and were replaced (first: U+%04X at line %u, column %u)",
          {Decimal(replaced.count), targetName, Decimal(at.line), Decimal(at.column)}, at.character));
      if (options.strict) {
        log(check ? l10n::gettext(u"      Would not be written (strict).")
                  : l10n::gettext(u"      Not written (strict)."));
        return FileOutcome::Replaced;
      }
    }
    if (!writer) {
      if (!line.empty()) log(line);
      return FileOutcome::Converted;
    }
    // What replacing cannot keep is said, so nobody relies on it unknowingly.
    if (writer->ReplacedHadOtherLinks())
      log(l10n::gettext(u"      The replaced file had other hard links - they keep the old text."));
    if (writer->OwnerLost()) log(l10n::gettext(u"      The owner of the replaced file could not be kept."));
    fs::FileIdentity written;
    if (holdAll_ || (s.batch && writer->Replacing())) {
      written = writer->Identity();
      s.waiting.push_back({std::move(writer), fileName});
    } else {
      written = writer->Commit();
    }
    if (!line.empty()) log(line);
    s.written.insert_or_assign(written, destination);
  } catch (const InvalidTextError& error) {
    failedAfterAnnouncement();
    const size_t skip = plan ? plan->skip : 0;
    const TextPlace place = PlaceOf(fileName, plan ? plan->source : 0, skip, skip + error.Offset());
    throw WithPlace(util::AppError(error.Operation()), place);
  } catch (const RunCancelled&) {
    if (announced) log(l10n::gettext(u"      Cancelled - nothing written."));
    throw;
  } catch (...) {
    // A file that could not be written: what it was to be, and that it was not.
    if (toUnicode && !check && announcement) {
      log(announcement());
      announced = true;
    }
    failedAfterAnnouncement();
    throw;
  }
  if (!holdAll_ && s.waiting.size() >= s.maxWaiting) CommitWaiting();
  return FileOutcome::Converted;
}

std::vector<Recoder::WaitingFile> Recoder::TakeWaiting() { return std::exchange(state_->waiting, {}); }

void Recoder::CommitWaiting() { CommitTogether(std::exchange(state_->waiting, {})); }

void Recoder::CommitTogether(std::vector<WaitingFile> files) {
  if (files.empty()) return;
  std::vector<fs::SafeFileWriter*> writers;
  for (const WaitingFile& w : files) writers.push_back(w.writer.get());
  const bool flushed = fs::FlushTogether(writers);
  for (WaitingFile& w : files) {
    try {
      w.writer->Commit(flushed);
    } catch (const util::AppError& error) {
      throw RunFileError(error, w.source);
    }
    w.writer.reset();
  }
}

bool ConvertFile(const std::u16string& fileName, const std::u16string& targetDir, const TextEncoding& unicodeEncoding,
                 const ConvertOptions& options, const LogSink& log) {
  Recoder recoder(unicodeEncoding, options);
  return recoder.Convert(fileName, targetDir, log) != FileOutcome::Missing;
}

}  // namespace codeshift
