/*
 * Tests PrivateProfile, the INI store behind the settings. Reads look up sections and keys without
 * regard to case and fall back to the caller's default when a key is missing or its integer cannot
 * be parsed. Writes are kept in memory until Save. Save then rewrites the file: it keeps comments,
 * blank lines, unknown keys and the file's order, and appends new sections and keys in the order
 * they were written. A new file gets mode 0600 and an existing file keeps its mode. A Save that
 * fails throws std::runtime_error and leaves the old content in place. CreateProfileIfMissing
 * makes an empty owner-only file and leaves an existing one untouched.
 */
#include "PrivateProfile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brimvo {
namespace {

using testsupport::ReadText;
using testsupport::TempFolder;
using testsupport::WriteFile;

// A file that does not exist is not a read error: ReadError stays empty and every lookup returns
// the default.
TEST(PrivateProfile, MissingFileReadsAsEmptyAndGivesDefaults)
{
    TempFolder folder;
    const PrivateProfile profile((folder.Path() / "none.ini").string());
    EXPECT_TRUE(profile.ReadError().empty());
    EXPECT_EQ(profile.ReadInteger("Comm", "Port", 7), 7);
    EXPECT_EQ(profile.ReadString("Comm", "Name", "x"), "x");
    EXPECT_FALSE(profile.KeyExists("Comm", "Port"));
}

TEST(PrivateProfile, SectionsAndKeysIgnoreCase)
{
    TempFolder folder;
    // CRLF line ends are accepted, and the lower-case "[comm]" answers to "Comm" and "COMM" alike.
    WriteFile(folder.Path() / "a.ini", "[comm]\r\nPORTBPS=13\r\n");
    const PrivateProfile profile((folder.Path() / "a.ini").string());
    EXPECT_EQ(profile.ReadInteger("Comm", "PortBps", 4), 13);
    EXPECT_EQ(profile.ReadInteger("COMM", "portbps", 4), 13);
}

TEST(PrivateProfile, IntegersThatCannotBeReadGiveTheDefault)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Decimal text may carry a sign, and hex is written as 0x or $. Hex covers 32 bits and wraps
    // to a signed value, so 0xFFFFFFFF reads as -1 while 0x100000000 is refused. Decimal text must
    // fit int, so 2147483648 gives the default. Trailing letters, an inner space, an empty value,
    // or a bare prefix or sign also give the default, 99. The lowest int is written as -2147483647
    // - 1 because the literal 2147483648 does not fit int.
    const Case cases[] = {
        {"12", 12},          {"-1", -1},           {"+5", 5},         {"0x1F", 31},      {"$10", 16},
        {"0xFFFFFFFF", -1},  {"2147483647", 2147483647},  {"-2147483648", -2147483647 - 1},
        {"", 99},            {"abc", 99},          {"12abc", 99},     {"1 2", 99},       {"2147483648", 99},
        {"99999999999", 99}, {"0x", 99},           {"-", 99},         {"0x100000000", 99},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Each case rewrites the file and reads it through a new profile, so no value carries over
        // from the case before.
        WriteFile(folder.Path() / "i.ini", std::string("[S]\nK=") + c.text + "\n");
        const PrivateProfile profile((folder.Path() / "i.ini").string());
        EXPECT_EQ(profile.ReadInteger("S", "K", 99), c.expected) << "value \"" << c.text << "\"";
    }
}

// Writes alternate between two sections. The output groups each section's keys in write order, and
// sections appear in the order they were first written.
TEST(PrivateProfile, NewFileHasSectionsAndKeysInWriteOrderOwnerOnly)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "new.ini").string();
    PrivateProfile profile(path);
    profile.WriteInteger("Comm", "Port", 2);
    profile.WriteInteger("FileSetting", "language", 1);
    profile.WriteInteger("Comm", "PortBps", 4);
    profile.WriteString("FileSetting", "FileName", "/home/王/固件.hex");
    profile.Save();

    // Two empty lines separate one section from the next. The UTF-8 path is written byte for byte
    // and reads back unchanged.
    EXPECT_EQ(ReadText(path), "[Comm]\nPort=2\nPortBps=4\n\n\n[FileSetting]\nlanguage=1\nFileName=/home/王/固件.hex\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // A file the profile creates is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(PrivateProfile(path).ReadString("FileSetting", "FileName", ""), "/home/王/固件.hex");
}

// The rewrite keeps the header's own case ("[comm]") and both ";" and "#" comments. It replaces
// "port = 3" in place in the writer's spelling, with no spaces around "=". It adds PortBps after
// the section's last key and before the blank lines that follow it. The blank line before a
// section header grows to two, and a blank line appears after the header.
TEST(PrivateProfile, HandEditedFileKeepsCommentsUnknownKeysAndItsOrder)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "hand.ini").string();
    WriteFile(path,
              "; written by hand\n"
              "\n"
              "[comm]\n"
              "; the adapter on the bench\n"
              "port = 3\n"
              "Mine=keep me\n"
              "\n"
              "[Elsewhere]\n"
              "x=1\n"
              "\n"
              "; last words\n"
              "# and more\n");
    ::chmod(path.c_str(), 0644);
    PrivateProfile profile(path);
    EXPECT_EQ(profile.ReadInteger("Comm", "Port", 0), 3);
    // The key is written in a different case from the file's "port", yet it replaces that entry
    // rather than adding a second one.
    profile.WriteInteger("Comm", "Port", 5);
    profile.WriteInteger("Comm", "PortBps", 4);
    profile.Save();

    EXPECT_EQ(ReadText(path),
              "; written by hand\n"
              "\n\n"
              "[comm]\n"
              "\n"
              "; the adapter on the bench\n"
              "Port=5\n"
              "Mine=keep me\n"
              "PortBps=4\n"
              "\n\n"
              "[Elsewhere]\n"
              "x=1\n"
              "\n"
              "; last words\n"
              "# and more\n");
    // The file keeps its mode; a new one (it may hold a password) is its
    // owner's only.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The hand-made file was set to 0644 before the save, and the save keeps that mode.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    const std::string fresh = (folder.Path() / "fresh.ini").string();
    PrivateProfile made(fresh);
    made.WriteInteger("Comm", "Port", 1);
    made.Save();
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file with no section: the new section goes in front of the comments, followed by one blank
// line, and every comment line is kept after it.
TEST(PrivateProfile, FileOfCommentsOnlyKeepsThemAll)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "c.ini").string();
    WriteFile(path, "; one\n\n; two\n");
    PrivateProfile profile(path);
    profile.WriteInteger("S", "K", 1);
    profile.Save();
    EXPECT_EQ(ReadText(path), "[S]\nK=1\n\n; one\n\n; two\n");
}

// With a repeated key, reads take the first occurrence. A write replaces that occurrence and drops
// the later one, so the saved section holds a single K.
TEST(PrivateProfile, RepeatedKeyReadsTheFirstAndIsWrittenOnce)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "d.ini").string();
    WriteFile(path, "[S]\nK=1\nK=2\n");
    PrivateProfile profile(path);
    EXPECT_EQ(profile.ReadInteger("S", "K", 0), 1);
    profile.WriteInteger("S", "K", 3);
    profile.Save();
    EXPECT_EQ(ReadText(path), "[S]\nK=3\n");
}

TEST(PrivateProfile, ByteOrderMarkIsSkipped)
{
    TempFolder folder;
    // The UTF-8 byte order mark EF BB BF is skipped, so "[S]" is taken as the first section rather
    // than as part of a junk line.
    WriteFile(folder.Path() / "b.ini", "\xEF\xBB\xBF[S]\nK=语言\n");
    EXPECT_EQ(PrivateProfile((folder.Path() / "b.ini").string()).ReadString("s", "k", ""), "语言");
}

TEST(PrivateProfile, LineBreaksInAValueCannotStartNewEntries)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "n.ini").string();
    PrivateProfile profile(path);
    // Line breaks in a written value become spaces. "a\n[Evil]\nK=1" therefore reads back as "a
    // [Evil] K=1", and no [Evil] section appears.
    profile.WriteString("S", "Info", "a\n[Evil]\nK=1");
    profile.Save();
    const PrivateProfile again(path);
    EXPECT_EQ(again.ReadString("S", "Info", ""), "a [Evil] K=1");
    EXPECT_FALSE(again.KeyExists("Evil", "K"));
}

// The file's folder disappears between the read and the Save. Save throws, and it does not create
// the folder again to put the file or anything else there.
TEST(PrivateProfile, FailedSaveLeavesTheOldFileAndNoLitter)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "sub" / "s.ini").string();
    std::filesystem::create_directories(folder.Path() / "sub");
    WriteFile(path, "[S]\nK=1\n");
    PrivateProfile profile(path);
    profile.WriteInteger("S", "K", 2);
    std::filesystem::remove_all(folder.Path() / "sub");
    EXPECT_THROW(profile.Save(), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "sub"));
}

// A directory in place of the file fills ReadError, and reads give their defaults. Save throws
// instead of replacing the directory with a file.
TEST(PrivateProfile, UnreadableFileIsReportedAndNeverOverwritten)
{
    TempFolder folder;
    const auto path = folder.Path() / "dir.ini";
    std::filesystem::create_directory(path);
    PrivateProfile profile(path.string());
    EXPECT_FALSE(profile.ReadError().empty());
    EXPECT_EQ(profile.ReadInteger("S", "K", 4), 4);
    profile.WriteInteger("S", "K", 1);
    EXPECT_THROW(profile.Save(), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Returns true both when it creates an empty 0600 file and when the file is already there; false
// when the folder is missing.
TEST(PrivateProfile, CreateIfMissingMakesAnEmptyOwnerOnlyFileAndKeepsAnExistingOne)
{
    TempFolder folder;
    const std::string path = (folder.Path() / "e.ini").string();
    ASSERT_TRUE(CreateProfileIfMissing(path));
    EXPECT_EQ(ReadText(path), "");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    WriteFile(path, "[S]\nK=1\n");
    EXPECT_TRUE(CreateProfileIfMissing(path));
    EXPECT_EQ(ReadText(path), "[S]\nK=1\n");
    EXPECT_FALSE(CreateProfileIfMissing((folder.Path() / "no" / "such.ini").string()));
}

}  // namespace
}  // namespace brimvo
