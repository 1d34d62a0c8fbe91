// brimvo-cli's manual page against its help: every option the program's
// --help names is in the page's OPTIONS, and the page names no option the
// program does not have. Both lists are read when the test runs.

#include "CliProcess.h"

#include "ManualOptions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace clitest {
namespace {

// Each name is joined with a leading space for the failure message; the set keeps them sorted.
std::string Listed(const std::set<std::string>& options)
{
    std::string text;
    for (const std::string& option : options)
        text += " " + option;
    return text;
}

TEST(CliManualPage, NamesTheOptionsTheHelpNamesAndNoOthers)
{
    // The help text comes from running the built program, so the list always follows the current
    // binary.
    const CliResult help = RunCli({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::set<std::string> helpOptions = testsupport::OptionsNamed(help.out);
    const std::set<std::string> pageOptions =
        testsupport::ManualPageOptions(testsupport::ReadText(BRIMVO_CLI_MANUAL));
    // Makes sure the help parser found a known option, so an empty parse cannot pass the
    // onlyInHelp check unnoticed.
    ASSERT_TRUE(helpOptions.contains("--verify")) << help.out;

    std::set<std::string> onlyInHelp;
    std::set<std::string> onlyInPage;
    // Both set differences are taken, so each failure message names only what is missing on its
    // own side.
    for (const std::string& option : helpOptions)
        if (!pageOptions.contains(option))
            onlyInHelp.insert(option);
    for (const std::string& option : pageOptions)
        if (!helpOptions.contains(option))
            onlyInPage.insert(option);
    EXPECT_TRUE(onlyInHelp.empty()) << "in --help, missing from " << BRIMVO_CLI_MANUAL << ":" << Listed(onlyInHelp);
    EXPECT_TRUE(onlyInPage.empty()) << "in " << BRIMVO_CLI_MANUAL << ", not in --help:" << Listed(onlyInPage);
}

TEST(CliManualPage, OptionsAreReadFromTheOptionsSectionOnly)
{
    // Roff writes hyphens as "\-". Only the OPTIONS section counts: the SYNOPSIS option and "-aG"
    // under NOTES are left out, and hyphenated words such as "write-enable" and "S-record" are not
    // options.
    const std::string roff = ".SH SYNOPSIS\n.B \\-\\-only\\-synopsis\n"
                             ".SH OPTIONS\n.TP\n.BR \\-p \", \" \\-\\-port \" \\fIname\\fR\"\n"
                             ".BR \\-\\-erase\\-all \" | \" \\-\\-erase\\-as\\-needed\nwrite\\-enable S\\-record\n"
                             ".SH NOTES\nsudo usermod \\-aG dialout\n";
    EXPECT_EQ(testsupport::ManualPageOptions(roff),
              (std::set<std::string>{"-p", "--port", "--erase-all", "--erase-as-needed"}));
    // Plain help text yields both short and long forms, while "x-y", "0-12" and "en|zh" are not
    // taken as options.
    EXPECT_EQ(testsupport::OptionsNamed("  -p, --port NAME  [--go] x-y 0-12 (--lang en|zh) --code-protect keep|0x1"),
              (std::set<std::string>{"-p", "--port", "--go", "--lang", "--code-protect"}));
}

}  // namespace
}  // namespace clitest
