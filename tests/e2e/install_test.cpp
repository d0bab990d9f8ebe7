// `cmake --install` of this build tree into a prefix of its own: the programs, the man
// pages, the sample data and the kit land where a sysop (or a door author) looks for them,
// and what was installed runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string source_dir = fs::path(TOLMEC_DATA).parent_path().string();

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string log = work.file("install.log");
        const std::string cmd = e2e::shell_quote(TOLMEC_CMAKE) + " --install " + e2e::shell_quote(TOLMEC_BUILD_DIR) +
                                " --prefix " + e2e::shell_quote(prefix.path) + " >" + e2e::shell_quote(log) + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << e2e::read_file(log);
    }

    std::string installed(const std::string& relative) const { return prefix.path + "/" + relative; }

    e2e::temp_dir prefix;
    e2e::temp_dir work;
};

}  // namespace

TEST_F(Installed, PutsExactlyTheProgramsManPagesSampleDataAndTheKitUnderThePrefix) {
    std::set<std::string> want = {"bin/tolmec1p", "bin/tolmec1d", "share/man/man1/tolmec1p.1",
                                  "share/man/man1/tolmec1d.1", "share/doc/tolmec/running-under-bbs-software.md",
                                  "share/doc/tolmec/benchmarks.md", "share/doc/tolmec/toolkit.md"};
    // The kit: its libraries, headers, pkg-config file and CMake package.
    for (const char* kit : {"lib/libtolmecdoor.a", "lib/libtolmecdoor.so", "lib/libtolmecdoor.so.1",
                            "lib/libtolmecdoor.so.1.1.0", "lib/libtolmecdoor_test.a", "lib/pkgconfig/tolmecdoor.pc",
                            "lib/cmake/TolmecDoor/TolmecDoorConfig.cmake",
                            "lib/cmake/TolmecDoor/TolmecDoorConfigVersion.cmake",
                            "lib/cmake/TolmecDoor/TolmecDoorTargets.cmake", "include/tolmec/door.hpp",
                            "include/tolmec/files.hpp", "include/tolmec/format.hpp", "include/tolmec/keys.hpp",
                            "include/tolmec/menu.hpp", "include/tolmec/pager.hpp", "include/tolmec/screen.hpp",
                            "include/tolmec/test.hpp", "include/tolmec/version.hpp"})
        want.insert(kit);
    want.insert("share/man/man3/tolmecdoor.3");
    for (const auto& e : fs::recursive_directory_iterator(TOLMEC_DATA))
        if (e.is_regular_file()) want.insert("share/tolmec/" + fs::relative(e.path(), TOLMEC_DATA).string());
    ASSERT_GT(want.size(), 6u) << "no sample data in " << TOLMEC_DATA;
    EXPECT_TRUE(want.count("share/tolmec/dropfiles/DOOR.SYS") && want.count("share/tolmec/dropfiles/door32.sys"))
        << "the sample drop files";

    std::set<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(prefix.path))
        if (!e.is_directory()) got.insert(e.path().lexically_relative(prefix.path).string());  // links as named
    // The targets of the build type installed, whichever it is.
    for (const std::string& f : got)
        if (f.starts_with("lib/cmake/TolmecDoor/TolmecDoorTargets-") && f.ends_with(".cmake")) want.insert(f);
    EXPECT_EQ(got, want);

    for (const char* program : {"bin/tolmec1p", "bin/tolmec1d"})
        EXPECT_EQ(::access(installed(program).c_str(), X_OK), 0) << program << " is not executable";

    // Copies, byte for byte: the sample files and the man page as written.
    for (const auto& e : fs::recursive_directory_iterator(TOLMEC_DATA)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), TOLMEC_DATA).string();
        EXPECT_EQ(e2e::read_file(installed("share/tolmec/" + name)), e2e::read_file(e.path().string())) << name;
    }
    // One page for both programs, headed with each one's name and naming the guide where
    // this prefix holds it; the rest as written.
    std::string escaped_prefix;
    for (const char ch : prefix.path) escaped_prefix += ch == '-' ? std::string("\\-") : std::string(1, ch);
    const std::string written = e2e::read_file(source_dir + "/docs/tolmec1p.1");
    const std::string guide = "\n.IR /usr/local/share/doc/tolmec/toolkit.md :\n";
    ASSERT_NE(written.find(guide), std::string::npos);
    ASSERT_EQ(written.rfind(".TH TOLMEC1P 1 ", 0), 0u);
    for (const std::string program : {"tolmec1p", "tolmec1d"}) {
        std::string want = written;
        want.replace(want.find(guide), guide.size(), "\n.IR " + escaped_prefix + "/share/doc/tolmec/toolkit.md :\n");
        want.replace(4, 8, program == "tolmec1p" ? "TOLMEC1P" : "TOLMEC1D");
        EXPECT_EQ(e2e::read_file(installed("share/man/man1/" + program + ".1")), want) << program;
    }
}

// Both pages open with man, in the source tree and installed, from a directory that is
// neither: by path (man -l) and, installed, by name from the prefix's man tree.
TEST_F(Installed, ManOpensBothPagesFromAnyDirectory) {
    if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    const std::string tree = installed("share/man");
    const struct {
        std::string way;
        const char* title;
    } ways[] = {
        {"man -l " + e2e::shell_quote(source_dir + "/docs/tolmec1p.1"), "TOLMEC1P(1)"},
        {"man -l " + e2e::shell_quote(tree + "/man1/tolmec1p.1"), "TOLMEC1P(1)"},
        {"man -l " + e2e::shell_quote(tree + "/man1/tolmec1d.1"), "TOLMEC1D(1)"},
        {"man -M " + e2e::shell_quote(tree) + " 1 tolmec1d", "TOLMEC1D(1)"},
    };
    for (const auto& [way, title] : ways) {
        const std::string out = work.file("page"), err = work.file("err");
        const std::string cmd = "cd " + e2e::shell_quote(work.path) + " && MANWIDTH=80 MANPAGER=cat PAGER=cat " + way +
                                " >" + e2e::shell_quote(out) + " 2>" + e2e::shell_quote(err);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << way << ": " << e2e::read_file(err);
        EXPECT_EQ(e2e::read_file(err), "") << way;
        const std::string page = e2e::read_file(out);
        EXPECT_EQ(page.find(title), 0u) << way << ":\n" << page.substr(0, 400);
        for (const char* want : {"tolmec1d", "TOLMEC_COM1", "EXIT STATUS"})
            EXPECT_NE(page.find(want), std::string::npos) << way << " lacks " << want << ":\n" << page.substr(0, 400);
    }
}

// The kit's page opens by name from the installed man tree, and names the calls it is for.
TEST_F(Installed, ManOpensTheKitsPageInSectionThree) {
    if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    const std::string out = work.file("page"), err = work.file("err");
    const std::string cmd = "cd " + e2e::shell_quote(work.path) + " && MANWIDTH=80 MANPAGER=cat PAGER=cat man -M " +
                            e2e::shell_quote(installed("share/man")) + " 3 tolmecdoor >" + e2e::shell_quote(out) +
                            " 2>" + e2e::shell_quote(err);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << e2e::read_file(err);
    const std::string page = e2e::read_file(out);
    for (const char* want : {"TOLMECDOOR(3)", "tolmec::run", "read_key(timeout_ms)", "--door-log=", "THE TEST BOARD"})
        EXPECT_NE(page.find(want), std::string::npos) << want << ":\n" << page.substr(0, 400);
}

TEST_F(Installed, ProgramsEndWithTheOpenFailureMessageWhenTheDropFileIsMissing) {
    const struct {
        const char* program;
        const char* drop_file;
    } cases[] = {
        {"bin/tolmec1p", "PCBOARD.SYS"},
        {"bin/tolmec1d", "PCBOARD.SYS"},
        {"bin/tolmec1p", "DOOR.SYS"},
        {"bin/tolmec1d", "CALLINFO.BBS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.drop_file);
        e2e::temp_dir empty;
        e2e::run_options options;
        options.caller = false;
        e2e::door_run door(installed(c.program), {c.drop_file}, empty.path, options);
        EXPECT_EQ(door.wait_exit(), 1);
        const std::string shown = door.stderr_text();
        EXPECT_NE(shown.find(std::string("command paramameter ") + c.drop_file), std::string::npos) << shown;
        EXPECT_NE(shown.find(std::string("ERROR: Unable to open: ") + c.drop_file), std::string::npos) << shown;
    }
}

// The installed sample set is complete: a sysop who copies it gets a local session up to
// the menu and out again, and the drop file written back.
TEST_F(Installed, SampleDataCarriesALocalSessionToTheMenuAndBack) {
    if (!e2e::tmux_run::available()) GTEST_SKIP() << "tmux is not installed";
    e2e::temp_dir session;
    fs::copy(installed("share/tolmec"), session.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string before = e2e::read_file(session.file("PCBOARD.SYS"));
    ASSERT_EQ(before.size(), 128u);

    e2e::tmux_run t(installed("bin/tolmec1p"), {"PCBOARD.SYS"}, session.path);
    ASSERT_TRUE(t.wait_for("Press any key...."));
    t.send_keys(" ");
    ASSERT_TRUE(t.wait_for(" Press (Enter) to continue: "));
    t.send_key("Enter");
    ASSERT_TRUE(t.wait_for("TOLMEC DOOR  -  Main Menu"));
    ASSERT_TRUE(t.wait_for("Command? "));
    t.send_keys("X");
    t.send_key("Enter");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen();
    EXPECT_EQ(e2e::read_file(session.file("PCBOARD.SYS")).size(), 128u) << "PCBOARD.SYS is written back whole";
}
