// Profile files: the reading rules, writes that keep every other line, and refused writes
// that leave the old file intact.
#include "settings/IniFile.h"

#include "fs/FileSystemCalls.h"
#include "tests/support/CountedReplacements.h"
#include "tests/support/TempDir.h"
#include "util/Errors.h"
#include "util/Utf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

using settings::IniBatch;
using settings::IniFile;

namespace {

std::u16string U16(const std::string& s) { return util::FromUtf8(s); }

size_t FileCount(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

// Integer reads with default 9, a value no line of [Config] holds, so every fallback shows.
// "0xFFFFFFFF" is eight hex digits and reads as the bit pattern -1. "2147483648" is one past the
// int range and falls back, as do "abc", "0x1G", a bare "0x" and an empty value. "0XFF" shows that
// the prefix may be upper case.
TEST(IniFile, ReadingRules) {
  testsupport::TempDir dir;
  dir.write("s.ini",
            "; settings\n"
            "[Config]\n"
            "Hex=0x1F\n"
            "HexUpper=0XFF\n"
            "AllBits=0xFFFFFFFF\n"
            "Negative=-42\n"
            "Plus=+7\n"
            "Mode=abc\n"
            "HexBad=0x1G\n"
            "OnlyPrefix=0x\n"
            "TooBig=2147483648\n"
            "Empty=\n"
            "SubDirs=2\n"
            "Off=0\n"
            "  Padded  =   a value with blanks \t \n"
            "Quoted=\"kept\"\n"
            "Eq=a=b\n"
            "[other]\n"
            "Hex=5\n");
  const IniFile ini(U16(dir.file("s.ini")));
  struct IntCase {
    const char16_t* key;
    int expected;
  };
  const IntCase ints[] = {
      {u"Hex", 31},   {u"HexUpper", 255}, {u"AllBits", -1}, {u"Negative", -42}, {u"Plus", 7},    {u"Mode", 9},
      {u"HexBad", 9}, {u"OnlyPrefix", 9}, {u"TooBig", 9},   {u"Empty", 9},      {u"Missing", 9},
  };
  // The key is streamed into the failure message, so a broken row names itself.
  for (const IntCase& c : ints) EXPECT_EQ(ini.ReadInteger(u"Config", c.key, 9), c.expected) << util::ToUtf8(c.key);

  // ReadBool follows the integer rule: 2 counts as true, while "abc" does not parse and so gives
  // the default rather than true.
  EXPECT_TRUE(ini.ReadBool(u"Config", u"SubDirs", false));
  EXPECT_FALSE(ini.ReadBool(u"Config", u"Off", true));
  EXPECT_TRUE(ini.ReadBool(u"Config", u"Missing", true));
  EXPECT_FALSE(ini.ReadBool(u"Config", u"Mode", false));  // does not parse: the default

  // Blanks and tabs around both key and value are cut and inner blanks stay. Quotes are kept, and
  // everything after the first '=' is the value.
  EXPECT_EQ(ini.ReadString(u"Config", u"Padded", u"-"), u"a value with blanks");
  EXPECT_EQ(ini.ReadString(u"Config", u"Quoted", u"-"), u"\"kept\"");
  EXPECT_EQ(ini.ReadString(u"Config", u"Eq", u"-"), u"a=b");
  EXPECT_EQ(ini.ReadString(u"Config", u"Empty", u"-"), u"");
  EXPECT_EQ(ini.ReadString(u"Config", u"Missing", u"-"), u"-");
  EXPECT_EQ(ini.ReadString(u"Nowhere", u"Hex", u"-"), u"-");
  EXPECT_EQ(ini.ReadString(u"Config", u"settings", u"-"), u"-");  // a comment is no key
}

// Case is ignored beyond ASCII too: "ÄRGER" matches "ärger" and "Öl" matches "öL".
TEST(IniFile, SectionAndKeyNamesIgnoreCase) {
  testsupport::TempDir dir;
  dir.write("s.ini", "[Config]\nUseBom=1\n[ÄRGER]\nÖl=x\n");
  IniFile ini(U16(dir.file("s.ini")));
  EXPECT_EQ(ini.ReadInteger(u"CONFIG", u"usebom", 0), 1);
  EXPECT_EQ(ini.ReadString(u"ärger", u"öL", u""), u"x");

  ini.WriteInteger(u"config", u"USEBOM", 0);
  // The existing line is updated in place, with its own spelling, not added a second time.
  EXPECT_EQ(dir.read("s.ini"), "[Config]\nUseBom=0\n[ÄRGER]\nÖl=x\n");
}

// Long values (a history of many patterns) come back whole, never cut.
TEST(IniFile, LongValuesAreReadBackWhole) {
  testsupport::TempDir dir;
  IniFile ini(U16(dir.file("s.ini")));
  // 2046 units plus two surrogate pairs make 2050 units; the pairs sit at units 2046 to 2049. A
  // value cut near 2048 would split or drop one of them, unlike the plain 2047 and 2048 runs.
  std::u16string pairs(2046, u'a');
  pairs += u"\U0001F600\U0001F600";
  const std::u16string long70000(70000, u'x');
  for (const std::u16string& value : {std::u16string(2047, u'x'), std::u16string(2048, u'x'), long70000, pairs}) {
    ini.WriteString(u"S", u"Long", value);
    EXPECT_EQ(ini.ReadString(u"S", u"Long", u""), value) << value.size();
  }
}

// Lines the parser does not understand, such as a comment, a line without '=' and a non-UTF-8
// byte, must come back byte for byte. New lines take the file's CRLF ends, and new values are
// written as UTF-8.
TEST(IniFile, WritesKeepEveryOtherLine) {
  testsupport::TempDir dir;
  const std::string before =
      "; written by hand\r\n"
      "[Source]\r\n"
      "History0=/home/a\r\n"
      "# odd line\r\n"
      "\r\n"
      "[Config]\r\n"
      "SubDirs=1\r\n"
      "garbage without equals\r\n"
      "latin1=\xE4\r\n";
  dir.write("s.ini", before);
  IniFile ini(U16(dir.file("s.ini")));

  // A new key goes after the section's last non-blank line, even a comment, and before the blank
  // line that ends it.
  ini.WriteString(u"Source", u"History1", u"/home/ä");
  ini.WriteBool(u"Config", u"UseBom", true);
  // A missing section is appended after a blank separator line.
  ini.WriteInteger(u"Dest", u"Count", -3);
  EXPECT_EQ(dir.read("s.ini"),
            "; written by hand\r\n"
            "[Source]\r\n"
            "History0=/home/a\r\n"
            "# odd line\r\n"
            "History1=/home/\xC3\xA4\r\n"
            "\r\n"
            "[Config]\r\n"
            "SubDirs=1\r\n"
            "garbage without equals\r\n"
            "latin1=\xE4\r\n"
            "UseBom=1\r\n"
            "\r\n"
            "[Dest]\r\n"
            "Count=-3\r\n");
}

// A missing file reads as defaults, and its first write creates it without a leading blank line. A
// line break inside a value is written as a space.
TEST(IniFile, NewFileAndLastLineWithoutTerminator) {
  testsupport::TempDir dir;
  IniFile fresh(U16(dir.file("new.ini")));
  EXPECT_EQ(fresh.ReadString(u"Config", u"Mode", u"none"), u"none");  // missing file: defaults
  fresh.WriteBool(u"Config", u"SubDirs", false);
  fresh.WriteString(u"Config", u"Text", u"two\nlines");
  EXPECT_EQ(dir.read("new.ini"), "[Config]\nSubDirs=0\nText=two lines\n");

  // The BOM is kept. A last line without a terminator gets one before the new key is added.
  dir.write("open.ini", "\xEF\xBB\xBF[A]\nk=v");
  IniFile open(U16(dir.file("open.ini")));
  EXPECT_EQ(open.ReadString(u"a", u"k", u""), u"v");
  open.WriteString(u"A", u"k2", u"w");
  EXPECT_EQ(dir.read("open.ini"), "\xEF\xBB\xBF[A]\nk=v\nk2=w\n");
}

// A lone CR ends a line. The line end of a new line follows the file's first line end: "\n" in the
// first case, "\r" in the second, "\r\n" in the third. In the first case the trailing CR adds no
// key.
TEST(IniFile, ALoneCrEndsALine) {
  testsupport::TempDir dir;
  struct Case {
    const char* bytes;
    const char* written;  // after adding k3=z to [A]
    std::vector<std::u16string> keys;
  };
  const Case cases[] = {
      {"[A]\nk=v\r",
       "[A]\nk=v\r"
       "k3=z\n",
       {u"k"}},                                                       // last line ends in a bare CR
      {"[A]\rk=v\rk2=w\r", "[A]\rk=v\rk2=w\rk3=z\r", {u"k", u"k2"}},  // old Mac line ends
      {"[A]\r\nk=v\rk2=w", "[A]\r\nk=v\rk2=w\r\nk3=z\r\n", {u"k", u"k2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    dir.write("cr.ini", c.bytes);
    IniFile ini(U16(dir.file("cr.ini")));
    EXPECT_EQ(ini.ReadString(u"A", u"k", u"?"), u"v");
    EXPECT_EQ(ini.ReadSection(u"A"), c.keys);
    ini.WriteString(u"A", u"k3", u"z");
    EXPECT_EQ(dir.read("cr.ini"), c.written);
  }
}

// ReadSectionValues trims "y= 2 " to "y=2", yet the file keeps " 2 " untouched. Erasing a missing
// section is neither an error nor a change.
TEST(IniFile, EraseSectionDeleteKeyAndListings) {
  testsupport::TempDir dir;
  dir.write("s.ini", "[A]\nx=1\ny= 2 \n[B]\nz=3\n[C]\n");
  IniFile ini(U16(dir.file("s.ini")));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
  EXPECT_EQ(ini.ReadSection(u"a"), (std::vector<std::u16string>{u"x", u"y"}));
  EXPECT_EQ(ini.ReadSectionValues(u"A"), (std::vector<std::u16string>{u"x=1", u"y=2"}));
  EXPECT_TRUE(ini.SectionExists(u"c"));
  EXPECT_TRUE(ini.ValueExists(u"B", u"Z"));
  EXPECT_FALSE(ini.ValueExists(u"B", u"x"));

  ini.EraseSection(u"b");
  ini.DeleteKey(u"A", u"X");
  ini.EraseSection(u"missing");
  EXPECT_EQ(dir.read("s.ini"), "[A]\ny= 2 \n[C]\n");
}

// The file need not exist. The name must start at the root and end in "/relative.ini", which is 13
// units long.
TEST(IniFile, RelativeNameIsMadeAbsolute) {
  const IniFile ini(u"relative.ini");
  ASSERT_FALSE(ini.FileName().empty());
  EXPECT_EQ(ini.FileName().front(), u'/');
  EXPECT_EQ(ini.FileName().substr(ini.FileName().size() - 13), u"/relative.ini");
}

// Each case makes exactly one call of the safe writer fail through fs::FileSystem(). The 0640 mode
// checks later that a replacement keeps the permission bits.
TEST(IniFile, RefusedWriteNamesTheFileAndLeavesItIntact) {
  testsupport::TempDir dir;
  const std::string before = "[Config]\nMode=1\n";
  dir.write("s.ini", before);
  ::chmod(dir.file("s.ini").c_str(), 0640);
  const std::u16string name = U16(dir.file("s.ini"));
  const std::string expected = "Unable to write to " + dir.file("s.ini");

  struct Failure {
    const char* what;
    void (*install)(fs::FileSystemCalls&);
  };
  const Failure failures[] = {
      // An existing file that cannot be read is never replaced by a fraction of itself.
      {"read fails",
       [](fs::FileSystemCalls& s) {
         // Failing reads must end in an error, not in a new file holding only Mode=2.
         s.read = [](int, void*, size_t) -> ssize_t {
           errno = EIO;
           return -1;
         };
       }},
      {"disk full",
       [](fs::FileSystemCalls& s) {
         s.write = [](int, const void*, size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       }},
      {"short write then nothing",
       [](fs::FileSystemCalls& s) { s.write = [](int, const void*, size_t n) -> ssize_t { return n > 4 ? 4 : 0; }; }},
      {"flush fails",
       [](fs::FileSystemCalls& s) {
         s.fsync = [](int) {
           errno = EIO;
           return -1;
         };
       }},
      {"rename refused",
       [](fs::FileSystemCalls& s) {
         s.rename = [](const char*, const char*) {
           errno = EACCES;
           return -1;
         };
       }},
  };
  for (const Failure& f : failures) {
    // The guard puts the real calls back at the end of each pass, so one case's failure does not
    // leak into the next.
    fs::FileSystemCallsGuard restore;
    f.install(fs::FileSystem());
    IniFile ini(name);
    try {
      ini.WriteString(u"Config", u"Mode", u"2");
      ADD_FAILURE() << f.what << ": no error";
    } catch (const util::AppError& e) {
      EXPECT_EQ(e.what(), expected) << f.what;
    }
    EXPECT_EQ(dir.read("s.ini"), before) << f.what;
    // One entry proves that every failure path removes its temporary file.
    EXPECT_EQ(FileCount(dir.path()), 1u) << f.what << ": temporary file left behind";
  }

  // After all that, a real write still works and keeps the file's permission bits.
  IniFile(name).WriteString(u"Config", u"Mode", u"2");
  EXPECT_EQ(dir.read("s.ini"), "[Config]\nMode=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("s.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A path below a plain file cannot be created. The error names the full path, and a later read
// still gives the default.
TEST(IniFile, FolderThatCannotHoldTheFileIsRefused) {
  testsupport::TempDir dir;
  dir.write("plainfile", "x");
  IniFile ini(U16(dir.file("plainfile/s.ini")));
  try {
    ini.WriteString(u"Config", u"Mode", u"1");
    FAIL() << "no error";
  } catch (const util::AppError& e) {
    EXPECT_EQ(e.what(), "Unable to write to " + dir.file("plainfile/s.ini"));
  }
  EXPECT_EQ(ini.ReadInteger(u"Config", u"Mode", 7), 7);

  // A folder with the file's name reads as missing but cannot be written.
  std::filesystem::create_directory(dir.file("folder.ini"));
  IniFile folder(U16(dir.file("folder.ini")));
  EXPECT_EQ(folder.ReadString(u"A", u"k", u"-"), u"-");
  EXPECT_THROW(folder.WriteString(u"A", u"k", u"v"), util::AppError);
}

// The target is rewritten and the link stays a link; it is not replaced by a plain file.
TEST(IniFile, WritesThroughASymbolicLink) {
  testsupport::TempDir dir;
  dir.write("real.ini", "[A]\nk=1\n");
  std::filesystem::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
  IniFile(U16(dir.file("link.ini"))).WriteString(u"A", u"k", u"2");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
  EXPECT_EQ(dir.read("real.ini"), "[A]\nk=2\n");
}

// A batch writes the file once for all its changes, as single writes would have left it,
// keeps what others wrote meanwhile, and writes nothing when nothing would change.
TEST(IniBatch, CommitsAllChangesInOneReplacement) {
  // Changes apply in order. EraseSection then WriteString moves [Source] to the end, after
  // [Other], which another writer added before Commit. New=1 lands after Mode=2, before the blank
  // line.
  testsupport::TempDir dir;
  dir.write("s.ini", "; mine\n[Config]\nMode=1\nOld=x\n\n[Source]\nHistory0=/a/\nHistory1=/b/\n");
  const std::u16string name = U16(dir.file("s.ini"));
  testsupport::CountedReplacements counted;

  IniBatch batch(name);
  batch.WriteInteger(u"config", u"MODE", 2);
  batch.WriteBool(u"Config", u"New", true);
  batch.DeleteKey(u"Config", u"Old");
  batch.EraseSection(u"Source");
  batch.WriteString(u"Source", u"History0", u"/c/");
  batch.WriteString(u"Dest", u"History0", u"/d/");
  EXPECT_EQ(dir.read("s.ini").find("/c/"), std::string::npos);  // nothing written before Commit
  IniFile(name).WriteString(u"Other", u"k", u"theirs");         // another writer meanwhile
  // Reset here so the counts cover only the Commit below, not the other writer's write.
  counted.reset();
  EXPECT_TRUE(batch.Commit());
  EXPECT_EQ(counted.renames(), 1);
  EXPECT_LE(counted.flushes(), 2);  // the file, and at most its folder
  EXPECT_EQ(dir.read("s.ini"),
            "; mine\n[Config]\nMode=2\nNew=1\n\n[Other]\nk=theirs\n\n[Source]\nHistory0=/c/\n\n[Dest]\nHistory0=/d/\n");

  counted.reset();
  EXPECT_FALSE(batch.Commit());  // the changes were forgotten
  batch.WriteInteger(u"Config", u"Mode", 2);
  // A change that matches the file already leaves the text as it was, so nothing is renamed or
  // flushed.
  EXPECT_FALSE(batch.Commit());  // the file already says so
  EXPECT_EQ(counted.renames(), 0);
  EXPECT_EQ(counted.flushes(), 0);

  IniBatch fresh(U16(dir.file("new.ini")));
  // Deleting a key from a missing file changes nothing, so no file is made.
  fresh.DeleteKey(u"A", u"k");
  EXPECT_FALSE(fresh.Commit());
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.ini")));  // no empty file made
}

TEST(IniBatch, RefusedCommitNamesTheFileAndLeavesItIntact) {
  testsupport::TempDir dir;
  dir.write("plainfile", "x");
  IniBatch batch(U16(dir.file("plainfile/s.ini")));
  batch.WriteString(u"Config", u"Mode", u"1");
  try {
    batch.Commit();
    FAIL() << "no error";
  } catch (const util::AppError& e) {
    EXPECT_EQ(e.what(), "Unable to write to " + dir.file("plainfile/s.ini"));
  }

  dir.write("s.ini", "[Config]\nMode=1\n");
  fs::FileSystemCallsGuard restore;
  // Both rename and renameat fail, so the refusal holds whichever call the safe writer uses.
  fs::FileSystem().rename = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  fs::FileSystem().renameat = [](int, const char*, int, const char*) {
    errno = EACCES;
    return -1;
  };
  IniBatch refused(U16(dir.file("s.ini")));
  refused.WriteString(u"Config", u"Mode", u"2");
  EXPECT_THROW(refused.Commit(), util::AppError);
  EXPECT_EQ(dir.read("s.ini"), "[Config]\nMode=1\n");
  EXPECT_EQ(FileCount(dir.path()), 2u);  // plainfile and s.ini: no temporary file left
}
