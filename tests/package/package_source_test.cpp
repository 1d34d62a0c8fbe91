// What needs no package built: the versions debian/rules gives the packages
// of two commits, the hardening it asks for, and the programs' --help and
// --version, which a package's user and its scripts run without a display.

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::Shell;
using testsupport::ShellResult;
using testsupport::TempFolder;

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

TEST(ProgramsWithoutADisplay, AnswerHelpAndVersionOnStandardOutput)
{
    const struct {
        const char* program;  // in the build tree
        const char* argument;
        const char* first;  // the first line of the answer
    } cases[] = {
        {"programmer/ui/brimvo", "--version", R"(brimvo [0-9][0-9.]*)"},
        {"programmer/ui/brimvo", "--help", R"(Usage: \S*brimvo \[options\])"},
        {"programmer/ui/brimvo", "-h", R"(Usage: \S*brimvo \[options\])"},
        {"programmer/cli/brimvo-cli", "--version", R"(brimvo-cli [0-9][0-9.]*)"},
        {"programmer/cli/brimvo-cli", "--help", R"(usage: brimvo-cli .*)"},
        {"station/app/window/ostrevan2", "--version", R"(ostrevan2 [0-9][0-9.]*)"},
        {"station/app/window/ostrevan2", "--help", R"(usage: ostrevan2 .*)"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        const ShellResult run = Shell("cd " + Quoted(folder.Path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY"
                                      " -u QT_QPA_PLATFORM HOME=. " + Quoted(fs::path(BUILD_TREE) / c.program) + " "
                                      + c.argument + " >out 2>err");
        EXPECT_EQ(run.status, 0);
        const std::string out = ReadText(folder.Path() / "out");
        EXPECT_TRUE(std::regex_match(FirstLine(out), std::regex(c.first))) << out;
        EXPECT_EQ(ReadText(folder.Path() / "err"), "");
        fs::remove(folder.Path() / "out");
        fs::remove(folder.Path() / "err");
        EXPECT_TRUE(fs::is_empty(folder.Path())) << "nothing is written";
    }
}

// ---- the source package ---------------------------------------------------

// A shallow clone of the project's last commit with the changes of its work
// tree, to which commits of chosen dates are added; the versions are those
// debian/rules hands dh_gencontrol.
class CommitsOfTheProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ShellResult clone = Shell(
            "git clone --quiet --depth 1 file://" PROJECT_SOURCE_DIR " " + Quoted(source_) + " 2>&1 && cd "
            + Quoted(source_) + " && git -C " PROJECT_SOURCE_DIR " diff --binary HEAD >../changes 2>&1"
            " && { [ ! -s ../changes ] || git apply ../changes 2>&1; }");
        ASSERT_EQ(clone.status, 0) << clone.output;
    }

    // A commit with the committer's date given (as git takes it); its hash.
    std::string Commit(const std::string& date)
    {
        const ShellResult commit =
            Shell("cd " + Quoted(source_) + " && GIT_COMMITTER_DATE='" + date
                  + "' git -c user.name=test -c user.email=test@localhost commit --quiet --allow-empty -m step 2>&1"
                    " && git rev-parse HEAD");
        EXPECT_EQ(commit.status, 0) << commit.output;
        return FirstLine(commit.output);
    }

    // brimvo's and ostrevan2's package versions for the commit checked out.
    std::pair<std::string, std::string> Versions()
    {
        const ShellResult make = Shell(
            "cd " + Quoted(source_) + " && make -s -f debian/rules --eval '"
            "versions: ; @echo $(brimvo_version)$(snapshot)-$(revision) $(ostrevan2_version)$(snapshot)-$(revision)'"
            " versions 2>&1");
        EXPECT_EQ(make.status, 0) << make.output;
        const std::string line = FirstLine(make.output);
        return {line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1)};
    }

    TempFolder folder_;
    fs::path source_ = folder_.Path() / "source";
};

bool Later(const std::string& later, const std::string& earlier)
{
    return Shell("dpkg --compare-versions '" + later + "' gt '" + earlier + "'").status == 0;
}

TEST_F(CommitsOfTheProject, EachPackageCarriesItsProgramsVersionAndTheCommit)
{
    const std::string hash = Commit("2026-12-16T10:15:03+0000");
    const auto [brimvo, ostrevan2] = Versions();
    // The programs' own versions, as they tell them.
    const std::string brimvoOwn =
        FirstLine(Shell(Quoted(fs::path(BUILD_TREE) / "programmer/cli/brimvo-cli") + " --version").output)
            .substr(std::string("brimvo-cli ").size());
    const std::string stationOwn =
        FirstLine(Shell(Quoted(fs::path(BUILD_TREE) / "station/app/window/ostrevan2") + " --version").output)
            .substr(std::string("ostrevan2 ").size());
    const std::string snapshot = "+git20261216.101503." + hash.substr(0, 7) + "-1";
    EXPECT_EQ(brimvo, brimvoOwn + snapshot);
    EXPECT_EQ(ostrevan2, stationOwn + snapshot);
    EXPECT_EQ(Shell("dpkg --validate-version '" + brimvo + "'").status, 0) << brimvo;
}

TEST_F(CommitsOfTheProject, ALaterCommitsPackagesUpgradeAnEarlierOnes)
{
    const struct {
        const char* earlier;
        const char* later;
    } cases[] = {
        {"2026-12-16T10:15:03+0000", "2026-12-16T10:15:04+0000"},
        {"2026-12-16T23:59:59+0000", "2026-12-17T00:00:00+0000"},
        {"2026-12-31T23:59:59+0000", "2027-01-01T00:00:01+0000"},
        // Times are the commits' in UTC, whatever zone each was made in: in
        // their own zones these read the other way round.
        {"2026-12-17T01:00:00+0200", "2026-12-16T23:30:00+0000"},
        {"2026-12-16T18:00:00+0100", "2026-12-16T09:30:00-0800"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.earlier) + " then " + c.later);
        Commit(c.earlier);
        const auto [brimvoEarlier, stationEarlier] = Versions();
        Commit(c.later);
        const auto [brimvoLater, stationLater] = Versions();
        EXPECT_TRUE(Later(brimvoLater, brimvoEarlier)) << brimvoLater << " after " << brimvoEarlier;
        EXPECT_TRUE(Later(stationLater, stationEarlier)) << stationLater << " after " << stationEarlier;
    }
    // Packages made before versions carried the commit are upgraded too.
    const auto [brimvo, ostrevan2] = Versions();
    EXPECT_TRUE(Later(brimvo, "0.993"));
    EXPECT_TRUE(Later(ostrevan2, "1.0.2164"));
}

TEST(SourcePackage, AsksForEveryHardeningAndOverridesNone)
{
    const fs::path debian = fs::path(PROJECT_SOURCE_DIR) / "debian";
    EXPECT_TRUE(std::regex_search(ReadText(debian / "rules"),
                                  std::regex(R"((^|\n)export DEB_BUILD_MAINT_OPTIONS = hardening=\+all\n)")));
    for (const auto& entry : fs::recursive_directory_iterator(debian)) {
        if (!entry.path().filename().string().ends_with("lintian-overrides"))
            continue;
        std::ifstream lines(entry.path());
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(std::regex_search(line, std::regex("^[^#]*hardening"))) << entry.path() << ": " << line;
    }
}

}  // namespace
