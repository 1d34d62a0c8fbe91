// The Debian packages as a user gets them: built by scripts/package from the
// last commit (the set-up test package_build), checked with Debian's own
// tools, then unpacked with dpkg-deb -x into a folder of the test's own and
// run from there as installed programs, with an empty home: the command line
// against the simulated STM32 boot loader, the windows on an X server of the
// test's own, the station in a network of its own. Nothing may be written
// under the unpacked prefix.

#include "ChildProcess.h"
#include "ManualOptions.h"
#include "PtyServer.h"
#include "TestFiles.h"
#include "WaitFor.h"
#include "XWindows.h"
#include "XvfbDisplay.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::ReadText;
using testsupport::Shell;
using testsupport::ShellResult;
using testsupport::TempFolder;
using testsupport::WaitFor;

struct Program {
    const char* package;
    const char* id;       // the desktop entry's, icon's and metainfo's name
    const char* command;  // in /usr/bin
};
const Program kPrograms[] = {
    {"brimvo", "example.vadok.Brimvo", "brimvo"},
    {"ostrevan2", "example.vadok.Ostrevan2", "ostrevan2"},
};

std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The one package file of the name in the packages' folder.
fs::path Deb(const std::string& package)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(PACKAGE_FOLDER))
        if (entry.path().filename().string().starts_with(package + "_") && entry.path().extension() == ".deb")
            found.push_back(entry.path());
    if (found.size() != 1)
        throw std::runtime_error("not one " + package + " package in " PACKAGE_FOLDER);
    return found.front();
}

std::string Field(const std::string& package, const std::string& field)
{
    const ShellResult result = Shell("dpkg-deb -f " + Quoted(Deb(package)) + " " + field);
    if (result.status != 0)
        throw std::runtime_error(result.output);
    std::string value = result.output;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Every file and folder under root with its kind, size, mode and change time.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        files[fs::relative(entry.path(), root).string()] =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec)
            + "." + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_nsec);
    }
    return files;
}

std::set<std::string> Files(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert("/" + fs::relative(entry.path(), root).string());
    return files;
}

std::string Listed(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += "\n  " + name;
    return text;
}

// The package names of a Depends or Provides field, without versions and
// taking each alternative.
std::set<std::string> PackageNames(const std::string& field)
{
    std::set<std::string> names;
    static const std::regex name(R"((?:^|[,|])\s*([a-z0-9][a-z0-9+.-]+))");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), name); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

std::string DesktopKey(const std::string& entry, const std::string& key)
{
    std::smatch found;
    const std::regex line("(^|\n)" + key + "=([^\n]*)");
    return std::regex_search(entry, found, line) ? found[2].str() : std::string();
}

// The window's _NET_WM_ICON, read with xprop: width, height and ARGB pixels,
// one picture after the other, by size.
std::map<int, std::vector<std::uint32_t>> WindowIcons(std::uint32_t window)
{
    const ShellResult told =
        Shell("xprop -id " + std::to_string(window) + " -notype -f _NET_WM_ICON 32c ' $0+' _NET_WM_ICON");
    std::vector<std::uint32_t> values;
    if (told.status != 0 || !std::regex_search(told.output, std::regex("^_NET_WM_ICON [0-9]")))
        return {};
    std::istringstream numbers(told.output.substr(told.output.find(' ')));
    std::string number;
    while (std::getline(numbers, number, ','))
        values.push_back(static_cast<std::uint32_t>(std::stoul(number)));
    std::map<int, std::vector<std::uint32_t>> icons;
    for (std::size_t at = 0; at + 2 <= values.size();) {
        const std::size_t width = values[at];
        const std::size_t count = width * values[at + 1];
        if (width != values[at + 1] || at + 2 + count > values.size())
            break;
        icons[static_cast<int>(width)].assign(values.begin() + static_cast<long>(at + 2),
                                              values.begin() + static_cast<long>(at + 2 + count));
        at += 2 + count;
    }
    return icons;
}

std::vector<std::uint32_t> PngPixels(const fs::path& png)
{
    const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(image.pixel(x, y));
    return pixels;
}

// The same picture: Qt stores an icon premultiplied by its alpha, so a
// colour is compared only as far as it shows.
bool SamePicture(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& drawn)
{
    if (shown.size() != drawn.size())
        return false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int alpha = static_cast<int>(drawn[i] >> 24);
        if (std::abs(static_cast<int>(shown[i] >> 24) - alpha) > 1)
            return false;
        for (int shift : {0, 8, 16}) {
            const int difference =
                static_cast<int>((shown[i] >> shift) & 0xFF) - static_cast<int>((drawn[i] >> shift) & 0xFF);
            if (std::abs(difference) * alpha > 2 * 255)
                return false;
        }
    }
    return true;
}

// ---- the packages themselves ----------------------------------------------

TEST(DebianPackages, VersionsAreTheProgramsOwnAndDependsNamesThePackagesOfEveryLinkedLibrary)
{
    TempFolder folder;
    const fs::path root = folder.Path() / "root";
    for (const Program& p : kPrograms)
        ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(p.package)) + " " + Quoted(root)).status, 0);

    // Each version is the one its program tells, then the commit packaged.
    const std::string commit = Trimmed(Shell("git -C '" PROJECT_SOURCE_DIR "' log -1 --format=%H").output);
    const std::pair<const char*, const char*> commands[] = {
        {"brimvo", "brimvo-cli"}, {"brimvo", "brimvo"}, {"ostrevan2", "ostrevan2"}};
    for (const auto& [package, program] : commands) {
        const std::string told = Trimmed(
            Shell("env -u DISPLAY -u QT_QPA_PLATFORM " + Quoted(root / "usr/bin" / program) + " --version").output);
        const std::string version = Field(package, "Version");
        EXPECT_TRUE(version.starts_with(told.substr(told.find(' ') + 1) + "+git")) << told << ", package " << version;
        EXPECT_TRUE(std::regex_search(version, std::regex("\\+git[0-9]{8}\\.[0-9]{6}\\." + commit.substr(0, 7) + "-[0-9]+$")))
            << version << ", commit " << commit;
    }

    // The package that holds each library a program links must be a
    // dependency: found by the tools from the programs, not kept by hand.
    const std::map<std::string, std::vector<std::string>> programs = {
        {"brimvo", {"usr/bin/brimvo", "usr/bin/brimvo-cli"}},
        {"ostrevan2", {"usr/bin/ostrevan2", "usr/libexec/ostrevan2/ostrevan2-blacklist-reader"}},
    };
    for (const auto& [package, files] : programs) {
        const std::string depends = Field(package, "Depends");
        std::cout << package << " Depends: " << depends << std::endl;
        for (const std::string& file : files) {
            const ShellResult owners = Shell(
                "for lib in $(objdump -p " + Quoted(root / file)
                + " | awk '/NEEDED/ { print $2 }'); do"
                  "  path=$(ldconfig -p | awk -v l=\"$lib\" '$1 == l && /x86-64/ { print $NF; exit }');"
                  "  dpkg -S \"$(realpath \"$path\")\" 2>/dev/null || dpkg -S \"$path\" | cut -d: -f1; done"
                  " | cut -d: -f1 | sort -u");
            ASSERT_EQ(owners.status, 0) << owners.output;
            const std::set<std::string> depended = PackageNames(depends);
            std::istringstream lines(owners.output);
            std::string owner;
            int count = 0;
            while (std::getline(lines, owner)) {
                ++count;
                // The package itself, or a name it provides (as a library
                // package built for one ICU provides that variant's name).
                std::set<std::string> names =
                    PackageNames(Shell("dpkg-query -W -f='${Provides}' " + owner).output);
                names.insert(owner);
                EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                        [&](const std::string& name) { return depended.contains(name); }))
                    << file << " links a library of " << owner << ", which " << package << " does not depend on";
            }
            EXPECT_GT(count, 2) << file;
        }
    }
    EXPECT_NE(Field("brimvo", "Depends").find("libudev1"), std::string::npos);
    EXPECT_NE(Field("ostrevan2", "Depends").find("libfreexl1"), std::string::npos);
}

TEST(DebianPackages, HoldOnlyTheInstalledFilesUnderUsrAsCmakeInstallLaysThemOut)
{
    TempFolder folder;
    const fs::path root = folder.Path() / "root";
    std::set<std::string> packaged;
    for (const Program& p : kPrograms) {
        const fs::path one = folder.Path() / p.package;
        ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(p.package)) + " " + Quoted(one)).status, 0);
        for (const std::string& file : Files(one)) {
            EXPECT_TRUE(file.starts_with("/usr/")) << file;
            EXPECT_FALSE(std::regex_search(file, std::regex("sim|test|bench|fuzz"))) << file;
            // What Debian's tools add: the copyright, the changelog, the
            // lintian overrides, and compressed manual pages.
            if (file.starts_with("/usr/share/doc/") || file.starts_with("/usr/share/lintian/"))
                continue;
            packaged.insert(file.ends_with(".1.gz") ? file.substr(0, file.size() - 3) : file);
        }
    }
    const ShellResult installed =
        Shell("cmake --install " BUILD_TREE " --prefix " + Quoted(root / "usr") + " >/dev/null");
    ASSERT_EQ(installed.status, 0) << installed.output;
    std::set<std::string> laidOut;
    for (const std::string& file : Files(root))
        laidOut.insert(file);
    EXPECT_TRUE(packaged == laidOut) << "packaged:" << Listed(packaged) << "\ninstalled:" << Listed(laidOut);

    for (const char* file : {"/usr/bin/brimvo", "/usr/bin/brimvo-cli", "/usr/bin/ostrevan2",
                             "/usr/libexec/ostrevan2/ostrevan2-blacklist-reader", "/usr/share/ostrevan2/config.ini",
                             "/usr/share/ostrevan2/KVXParaConfig.ini", "/usr/lib/udev/rules.d/60-brimvo-handheld.rules",
                             "/usr/share/bash-completion/completions/brimvo-cli", "/usr/share/man/man1/brimvo-cli.1"})
        EXPECT_TRUE(laidOut.contains(file)) << file;
    // The handheld's rule tags the disk for the seat's user before systemd's
    // 73-seat-late.rules acts on the tag, and the package has udev take it
    // in at once, and out again on removal, looking again at the disks the
    // rule matches and at no other device.
    const std::string rule = ReadText(root / "usr/lib/udev/rules.d/60-brimvo-handheld.rules");
    EXPECT_NE(rule.find("TAG+=\"uaccess\""), std::string::npos);
    EXPECT_NE(rule.find("GROUP=\"plugdev\""), std::string::npos);
    for (const auto& entry : fs::directory_iterator(root / "usr/lib/udev/rules.d"))
        EXPECT_LT(entry.path().filename().string(), "73-seat-late.rules");
    std::smatch size;
    ASSERT_TRUE(std::regex_search(rule, size, std::regex(R"re(ATTR\{size\}=="([0-9]+)")re")));
    const fs::path control = folder.Path() / "control";
    ASSERT_EQ(Shell("dpkg-deb -e " + Quoted(Deb("brimvo")) + " " + Quoted(control)).status, 0);
    for (const char* script : {"postinst", "postrm"}) {
        const std::string text = std::regex_replace(ReadText(control / script), std::regex("\\\\\n *"), "");
        EXPECT_NE(text.find("udevadm control --reload-rules"), std::string::npos) << script;
        const std::regex trigger("udevadm trigger[^\n]*");
        int triggers = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), trigger); it != std::sregex_iterator(); ++it) {
            ++triggers;
            const std::string line = it->str();
            for (const std::string& match : {std::string("--subsystem-match=block"), std::string("--attr-match=removable=1"),
                                             "--attr-match=size=" + size[1].str(), std::string("--property-match=DEVTYPE=disk")})
                EXPECT_NE(line.find(match), std::string::npos) << script << ": " << line;
        }
        EXPECT_EQ(triggers, 1) << script;
    }
}

TEST(DebianPackages, EveryProgramIsHardenedAndItsDebugSymbolsArePackaged)
{
    TempFolder folder;
    const std::map<std::string, std::vector<std::string>> programs = {
        {"brimvo", {"usr/bin/brimvo", "usr/bin/brimvo-cli"}},
        {"ostrevan2", {"usr/bin/ostrevan2", "usr/libexec/ostrevan2/ostrevan2-blacklist-reader"}},
    };
    for (const auto& [package, files] : programs) {
        const fs::path root = folder.Path() / package;
        const fs::path symbols = folder.Path() / (package + "-dbgsym");
        ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(package)) + " " + Quoted(root)).status, 0);
        ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(package + "-dbgsym")) + " " + Quoted(symbols)).status, 0);
        EXPECT_EQ(Field(package + "-dbgsym", "Depends"), package + " (= " + Field(package, "Version") + ")");
        // Every ELF file of the package is one of the programs.
        const ShellResult elves = Shell("cd " + Quoted(root) + " && find . -type f -exec sh -c "
                                        "'head -c4 \"$1\" | grep -q ELF && echo \"${1#./}\"' sh {} \\; | LC_ALL=C sort");
        std::string expected;
        for (const std::string& file : std::set<std::string>(files.begin(), files.end()))
            expected += file + "\n";
        EXPECT_EQ(elves.output, expected);
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            // Stack protector, fortified functions, read-only relocations,
            // immediate binding, position independence: what Debian 12's
            // hardening=+all gives (control-flow protection is not in it).
            const ShellResult check = Shell("hardening-check --nocfprotection " + Quoted(root / file) + " 2>&1");
            EXPECT_EQ(check.status, 0) << check.output;
            std::smatch id;
            const std::string notes = Shell("readelf -n " + Quoted(root / file)).output;
            ASSERT_TRUE(std::regex_search(notes, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)")));
            const fs::path debug = symbols / "usr/lib/debug/.build-id" / id[1].str() / (id[2].str() + ".debug");
            ASSERT_TRUE(fs::exists(debug)) << debug;
            EXPECT_NE(Shell("readelf -S " + Quoted(debug)).output.find(".debug_info"), std::string::npos);
        }
    }
}

TEST(DebianPackages, LintianFindsNothingButWhatIsOverridden)
{
    std::string packages;
    for (const char* package : {"brimvo", "ostrevan2", "brimvo-dbgsym", "ostrevan2-dbgsym"})
        packages += " " + Quoted(Deb(package));
    // Every tag down to the pedantic ones; none but the overridden (whose
    // reasons are in debian/*.lintian-overrides).
    const ShellResult lintian =
        Shell("lintian --fail-on error,warning,info,pedantic -I --pedantic" + packages + " 2>&1");
    std::cout << lintian.output;
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_FALSE(std::regex_search(lintian.output, std::regex("(^|\n)[EWIPX]: "))) << lintian.output;
}

TEST(DebianPackages, DesktopEntriesMetainfoAndManualPagesPassTheirCheckers)
{
    TempFolder folder;
    const fs::path root = folder.Path() / "root";
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.package);
        ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(p.package)) + " " + Quoted(root)).status, 0);
        const fs::path desktop = root / "usr/share/applications" / (std::string(p.id) + ".desktop");
        const ShellResult entry = Shell("desktop-file-validate " + Quoted(desktop));
        EXPECT_EQ(entry.status, 0) << entry.output;
        EXPECT_EQ(entry.output, "");
        const std::string text = ReadText(desktop);
        for (const char* key : {"Name[zh_CN]", "Comment[zh_CN]", "Keywords", "Categories"})
            EXPECT_FALSE(DesktopKey(text, std::regex_replace(key, std::regex(R"(([\[\]]))"), R"(\$1)")).empty())
                << key;
        EXPECT_EQ(DesktopKey(text, "Icon"), p.id);

        const fs::path metainfo = root / "usr/share/metainfo" / (std::string(p.id) + ".metainfo.xml");
        const ShellResult meta = Shell("appstreamcli validate --no-net " + Quoted(metainfo));
        std::cout << meta.output;
        EXPECT_EQ(meta.status, 0) << meta.output;
        EXPECT_FALSE(std::regex_search(meta.output, std::regex("(^|\n) *[EW]: "))) << meta.output;
        // The release is the program's own version; the screenshot is one
        // of the pictures in docs/.
        const std::string told = Trimmed(
            Shell("env -u DISPLAY -u QT_QPA_PLATFORM " + Quoted(root / "usr/bin" / p.command) + " --version").output);
        const std::string info = ReadText(metainfo);
        EXPECT_NE(info.find("<release version=\"" + told.substr(told.find(' ') + 1) + "\" date=\"20"), std::string::npos)
            << told << "\n" << info;
        std::smatch picture;
        ASSERT_TRUE(std::regex_search(info, picture, std::regex("<image>[^<]*/docs/([^<]+)</image>"))) << info;
        EXPECT_TRUE(fs::exists(fs::path(PROJECT_SOURCE_DIR) / "docs" / picture[1].str())) << picture[1];

        EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/scalable/apps" / (std::string(p.id) + ".svg")));
    }
    for (const char* page : {"brimvo-cli", "brimvo", "ostrevan2"}) {
        const fs::path file = root / "usr/share/man/man1" / (std::string(page) + ".1.gz");
        const ShellResult groff = Shell("zcat " + Quoted(file) + " | groff -ww -man -Tutf8 -z");
        EXPECT_EQ(groff.status, 0) << page;
        EXPECT_EQ(groff.output, "") << page;
        // As lintian reads them: warnings on standard error, the page thrown away.
        const ShellResult man =
            Shell("{ LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + Quoted(file)
                  + " >/dev/null; }");
        EXPECT_EQ(man.status, 0) << page;
        EXPECT_EQ(man.output, "") << page;
    }
}

// ---- the unpacked programs run as installed ones ---------------------------

class InstalledCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Program& p : kPrograms)
            ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(Deb(p.package)) + " " + Quoted(root_)).status, 0);
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        before_ = Snapshot(root_);
    }

    void TearDown() override
    {
        const std::map<std::string, std::string> after = Snapshot(root_);
        std::set<std::string> changed;
        for (const auto& [name, facts] : after)
            if (!before_.contains(name) || before_.at(name) != facts)
                changed.insert(name);
        for (const auto& [name, facts] : before_)
            if (!after.contains(name))
                changed.insert(name);
        EXPECT_TRUE(changed.empty()) << "written under the unpacked prefix:" << Listed(changed);
    }

    // As a user's session starts them: an empty home, no XDG folders but
    // the runtime one. The session's bus is the desktop's, never one that
    // libdbus starts itself (dbus-launch, which keeps its address in the
    // home folder): here there is none.
    std::vector<std::string> Environment(const std::string& lang) const
    {
        return {"HOME=" + home_.string(), "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=" + runtime_.string(),
                "LANG=" + lang, "LC_ALL=", "LC_MESSAGES=", "QT_QPA_PLATFORM=xcb",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "bus").string()};
    }
    std::string EnvironmentText(const std::string& lang) const
    {
        std::string text = "env";
        for (const std::string& setting : Environment(lang))
            text += " '" + setting + "'";
        return text + " ";
    }

    // The program of a desktop entry's Exec line, from the unpacked /usr/bin.
    std::vector<std::string> ExecLine(const Program& p) const
    {
        const std::string exec = DesktopKey(
            ReadText(root_ / "usr/share/applications" / (std::string(p.id) + ".desktop")), "Exec");
        EXPECT_EQ(exec, p.command);
        return {(root_ / "usr/bin" / exec).string()};
    }

    // Files the programs wrote into the home folder. Not the session bus's
    // (~/.dbus): with none running, a desktop's D-Bus starts one on demand
    // for the programs' Qt, and that one notes its address there.
    std::set<std::string> HomeFiles() const
    {
        std::set<std::string> files = Files(home_);
        std::erase_if(files, [](const std::string& file) { return file.starts_with("/.dbus/"); });
        return files;
    }

    TempFolder folder_;
    fs::path root_ = folder_.Path() / "root";
    fs::path home_ = folder_.Path() / "home";
    fs::path runtime_ = folder_.Path() / "runtime";
    std::map<std::string, std::string> before_;
};

TEST_F(InstalledCopy, EachProgramsHelpNamesTheOptionsOfItsManualPage)
{
    // Asked where there is no display, with the platform a desktop session
    // names.
    for (const char* program : {"brimvo-cli", "brimvo", "ostrevan2"}) {
        const ShellResult help = Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + EnvironmentText("C.UTF-8")
                                       + Quoted(root_ / "usr/bin" / program) + " --help 2>&1");
        EXPECT_EQ(help.status, 0) << program << ":\n" << help.output;
        const ShellResult page = Shell("zcat " + Quoted(root_ / "usr/share/man/man1" / (std::string(program) + ".1.gz")));
        ASSERT_EQ(page.status, 0);
        EXPECT_EQ(testsupport::OptionsNamed(help.output), testsupport::ManualPageOptions(page.output))
            << program << ":\n" << help.output;
    }
}

TEST_F(InstalledCopy, TheCommandLineWritesAndVerifiesAChipKeepingItsFilesInTheUsersFolder)
{
    stm32sim::PtyServer chip;
    chip.Start();
    testsupport::WriteFile(folder_.Path() / "app.bin", testsupport::RandomBytes(3000, 5));
    ASSERT_EQ(Shell("srec_cat " + Quoted(folder_.Path() / "app.bin") + " -binary -offset 0x08000000 -o "
                    + Quoted(folder_.Path() / "app.hex") + " -intel")
                  .status,
              0);
    const ShellResult run = Shell(EnvironmentText("en_US.UTF-8") + Quoted(root_ / "usr/bin/brimvo-cli") + " -p "
                                  + chip.SlavePath() + " write " + Quoted(folder_.Path() / "app.hex")
                                  + " --verify 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Brimvo:Mission Complete,Anything Ok!!!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(home_.string() + "/.config/brimvo/brimvoConfig.ini"), std::string::npos)
        << "the settings are looked for in the user's folder: " << run.output;
    for (const std::string& file : HomeFiles())
        EXPECT_TRUE(file.starts_with("/.config/brimvo/")) << file;
}

TEST_F(InstalledCopy, BashCompletesTheCommandLinesCommandsOptionsPortsAndFiles)
{
    const fs::path work = folder_.Path() / "work";
    fs::create_directories(work);
    testsupport::WriteFile(work / "app.hex", "");
    testsupport::WriteFile(work / "notes.doc", "");
    // Prints, sorted on one line, what bash offers for the last word of the
    // line given.
    testsupport::WriteFile(folder_.Path() / "complete.sh",
                           "export LC_ALL=C\nsource /usr/share/bash-completion/bash_completion\n"
                           "source " + (root_ / "usr/share/bash-completion/completions/brimvo-cli").string() + "\n"
                           R"(COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}
# Words as bash breaks them: "=" is a word of its own.
read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
[[ $COMP_LINE == *[\ =] ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_brimvo_cli
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
)");
    const auto complete = [&](const std::string& line) {
        const ShellResult result =
            Shell("cd " + Quoted(work) + " && bash " + Quoted(folder_.Path() / "complete.sh") + " '" + line + "'");
        EXPECT_EQ(result.status, 0) << result.output;
        return Trimmed(result.output);
    };
    EXPECT_EQ(complete("brimvo-cli -p ttyUSB0 lpc-"), "lpc-erase lpc-info lpc-ramtest lpc-write");
    EXPECT_EQ(complete("brimvo-cli write app.hex --ve"), "--verify --version");
    EXPECT_EQ(complete("brimvo-cli --lang "), "en zh");
    EXPECT_EQ(complete("brimvo-cli write "), "app.hex");
    EXPECT_EQ(complete("brimvo-cli info "), "");
    std::set<std::string> ports;
    for (const auto& entry : fs::directory_iterator("/dev")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM") || name.starts_with("ttyS"))
            ports.insert(name);
    }
    std::string expected;
    for (const std::string& port : ports)
        expected += (expected.empty() ? "" : " ") + port;
    EXPECT_EQ(complete("brimvo-cli -p tty"), expected);
    EXPECT_EQ(complete("brimvo-cli --port=tty"), expected);
    testsupport::WriteFile(work / "station.ini", "");
    testsupport::WriteFile(work / "settings.txt", "");
    EXPECT_EQ(complete("brimvo-cli --settings=s"), "station.ini");
    EXPECT_EQ(complete("brimvo-cli --lang="), "en zh");
}

TEST_F(InstalledCopy, TheWindowsStartFromTheirMenuEntriesInChineseWithTheirIcons)
{
    const testsupport::XvfbDisplay display(1280, 800);
    struct Start {
        const Program& program;
        const char* title;  // a part of the window's Chinese title
    };
    const Start starts[] = {{kPrograms[0], "STM32与LPC2000串口编程器"}, {kPrograms[1], "生产调试软件"}};
    // The station's default configuration names a machine on a private
    // network: it starts here against loopback (see the next test).
    fs::create_directories(home_ / ".local/share/Ostrevan2/config");
    testsupport::WriteFile(home_ / ".local/share/Ostrevan2/config/config.ini",
                           "[NetworkOption]\nIP Address=127.0.0.1\nIP Mask=255.0.0.0\nIP GateWay=127.0.0.1\n"
                           "[Network Param]\nCMD TCP Port=1\nData TCP Port=1\n");
    for (const Start& start : starts) {
        const Program& p = start.program;
        SCOPED_TRACE(p.package);
        const std::string wmClass = DesktopKey(
            ReadText(root_ / "usr/share/applications" / (std::string(p.id) + ".desktop")), "StartupWMClass");
        ChildProcess program(ExecLine(p), Environment("zh_CN.UTF-8"));
        std::optional<std::uint32_t> window;
        ASSERT_TRUE(WaitFor([&] { return (window = testsupport::FindProgramWindow(wmClass)) || !program.Running(); },
                            std::chrono::seconds(30)))
            << "no window of class " << wmClass;
        ASSERT_TRUE(window.has_value()) << "the program ended";
        const ShellResult title = Shell("xprop -id " + std::to_string(*window) + " _NET_WM_NAME");
        EXPECT_NE(title.output.find(start.title), std::string::npos) << title.output;

        // Every picture the window gives the X server is the installed one
        // of its size; Qt gives the sizes below 256x256.
        std::map<int, std::vector<std::uint32_t>> icons;
        WaitFor([&] { return !(icons = WindowIcons(*window)).empty(); }, std::chrono::seconds(10));
        std::set<int> installed;
        for (const auto& entry : fs::directory_iterator(root_ / "usr/share/icons/hicolor")) {
            const fs::path png = entry.path() / "apps" / (std::string(p.id) + ".png");
            if (!fs::exists(png))
                continue;
            const int size = std::stoi(entry.path().filename().string());
            if (size < 256)
                installed.insert(size);
            if (icons.contains(size)) {
                EXPECT_TRUE(SamePicture(icons[size], PngPixels(png)))
                    << "the window's " << size << "x" << size << " icon is not the installed one";
            }
        }
        std::set<int> shown;
        for (const auto& [size, pixels] : icons)
            shown.insert(size);
        EXPECT_EQ(shown, installed);
    }
    for (const std::string& file : HomeFiles())
        EXPECT_TRUE(std::regex_search(file, std::regex("/\\.config/(brimvo|Ostrevan2)/|/\\.local/share/Ostrevan2/")))
            << file;
}

TEST_F(InstalledCopy, TheStationLaysOutItsBaseInTheDataFolderAtItsFirstStart)
{
    // The default configuration names a machine on a private network: the
    // station runs in a network of its own, which has only loopback (down).
    std::string isolate;
    for (const char* way : {"unshare -n", "unshare -rn"})
        if (Shell(std::string(way) + " true").status == 0) {
            isolate = way;
            break;
        }
    if (isolate.empty())
        GTEST_SKIP() << "no network namespace may be made here (unshare -n, unshare -rn)";

    const testsupport::XvfbDisplay display(1280, 800);
    std::vector<std::string> command;
    std::istringstream words(isolate);
    for (std::string word; words >> word;)
        command.push_back(word);
    command.push_back((root_ / "usr/bin/ostrevan2").string());
    ChildProcess station(command, Environment("zh_CN.UTF-8"));

    const fs::path base = home_ / ".local/share/Ostrevan2";
    EXPECT_TRUE(WaitFor([&] { return fs::is_directory(base / "WholeImg") || !station.Running(); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] { return testsupport::FindProgramWindow("Ostrevan2").has_value(); },
                        std::chrono::seconds(30)));
    // ErrorData is made with the first error dump.
    for (const char* folder : {"config", "Log", "WholeImg"})
        EXPECT_TRUE(fs::is_directory(base / folder)) << folder;
    // config.ini is the station's to write from now on (the days it ran,
    // the scheme chosen); it started as the default.
    EXPECT_EQ(ReadText(base / "config/KVXParaConfig.ini"), ReadText(root_ / "usr/share/ostrevan2/KVXParaConfig.ini"));
    EXPECT_NE(ReadText(base / "config/config.ini").find("IP Address=192.168.8.131"), std::string::npos);

    for (const std::string& file : HomeFiles())
        EXPECT_TRUE(std::regex_search(file, std::regex("/\\.config/Ostrevan2/|/\\.local/share/Ostrevan2/"))) << file;
}

}  // namespace
