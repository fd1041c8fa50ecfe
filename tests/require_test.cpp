// scripts/require.sh, with PATH holding only fakes: id (who we are), sudo
// (which resets the environment, as the real one does), apt-get (which logs
// each call and "installs" a package by copying its files onto PATH), gnuplot.
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace {

// gnuplot's list of terminals, without and with one that opens windows.
// "xlib" says X11 but draws nothing on screen.
const char *const gnuplot_nox = "echo '          dumb  ascii art for anything that prints text'\n"
                                "echo '          xlib  X11 Window System (dump of gnuplot_x11 "
                                "command stream)'\n";
// The two-line listing with an interactive x11 terminal in place of xlib; the fake gnuplot-x11
// package installs a gnuplot that prints this.
const char *const gnuplot_x11 = "echo '          dumb  ascii art for anything that prints text'\n"
                                "echo '           x11  X11 Window System interactive terminal'\n";

// One row of the table: which fakes go on PATH, the item given to require, and what must follow.
struct require_case {
    const char *name;
    const char *uid;     // what id -u says
    bool sudo, apt_get;  // present on PATH
    const char *gnuplot; // the gnuplot on PATH, or nullptr
    const char *display;
    const char *item; // require's argument
    int exit_status;
    // The exact contents expected in apt.log; empty means apt-get must not have run, since a
    // missing log also reads as empty.
    std::string apt_log; // every apt-get call, as root or through sudo
    const char *says;    // a part of what the script prints
};

// gtest calls this to print a parameter, so a failure names the case instead of dumping its bytes.
void PrintTo(const require_case &c, std::ostream *out) { *out << c.name; }

class require : public testing::TestWithParam<require_case> {};

// What apt-get logs when `sudo_user` (empty for root) installs `packages`.
std::string apt_as(const std::string &sudo_user, const std::string &packages)
{
    // apt_as("tester", "tool-pkg") gives "apt-get update -q frontend=noninteractive sudo=tester"
    // and "apt-get install -y tool-pkg frontend=noninteractive sudo=tester", each on its own line,
    // the form the fake apt-get logs when it runs with that frontend and sudo user.
    const std::string tail = " frontend=noninteractive sudo=" + sudo_user + "\n";
    return "apt-get update -q" + tail + "apt-get install -y " + packages + tail;
}

} // namespace

TEST_P(require, installs_what_is_missing_or_says_how)
{
    if (target().windows)
        GTEST_SKIP() << "the set-up script is for Linux and macOS";
    const auto &c = GetParam();
    sandbox box;
    const std::string packages = box.root + "/packages";
    const std::string log = box.root + "/apt.log";
    // Each package is a folder whose files the fake apt-get copies into bin; empty-pkg has none,
    // so installing it brings no tool.
    for (const char *package : {"tool-pkg", "empty-pkg", "gnuplot-x11"})
        std::filesystem::create_directories(packages + "/" + package);
    write_script(packages + "/tool-pkg/tool", "");
    write_script(packages + "/gnuplot-x11/gnuplot", gnuplot_x11);

    // PATH is only bin, so the few real tools the script uses are linked in and nothing else from
    // the system is found.
    for (const char *tool : {"env", "grep", "uname"})
        std::filesystem::create_symlink(std::string("/usr/bin/") + tool, box.bin + "/" + tool);
    write_script(box.bin + "/id", std::string("echo ") + c.uid + "\n");
    if (c.gnuplot != nullptr)
        write_script(box.bin + "/gnuplot", c.gnuplot);
    if (c.sudo)
        write_script(box.bin + "/sudo",
                     "exec /usr/bin/env -i PATH=\"$PATH\" SUDO_USER=tester \"$@\"\n");
    if (c.apt_get)
        write_script(box.bin + "/apt-get",
                     "echo \"apt-get $* frontend=${DEBIAN_FRONTEND-} sudo=${SUDO_USER-}\" >>" +
                         log +
                         "\n"
                         "echo \"Setting up $*\"\n"
                         "[ \"$1\" = install ] || exit 0\n"
                         "for p in \"$@\"; do\n"
                         "  [ -d " +
                         packages + "/\"$p\" ] && /bin/cp " + packages + "/\"$p\"/* " + box.bin +
                         "/\n"
                         "done\n"
                         "exit 0\n");

    // Blank DEBIAN_FRONTEND and SUDO_USER replace any from the test's own environment, so the log
    // shows only what the script and the fake sudo set; WAYLAND_DISPLAY is blanked so the case's
    // DISPLAY is the only display.
    const auto env = environment_with({{"PATH", box.bin},
                                       {"DISPLAY", c.display},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"DEBIAN_FRONTEND", ""},
                                       {"SUDO_USER", ""}});
    const std::string out = box.root + "/out";
    // bash -c takes REQUIRE_SCRIPT as $0 and the item as $1, so the script is sourced and require
    // is called with the item; stdout and stderr share one file.
    const pid_t pid =
        spawn({"/bin/bash", "-c", "set -eu; source \"$0\"; require \"$@\"", REQUIRE_SCRIPT, c.item},
              env, box.root, out, out);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = read_file(out);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_status) << said;
    EXPECT_EQ(read_file(log), c.apt_log);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

// The last argument names each instance after its case, e.g.
// cases/require.installs_what_is_missing_or_says_how/user_installs_through_sudo.
INSTANTIATE_TEST_SUITE_P(
    cases, require,
    testing::Values(
        require_case{"nothing_missing", "1000", true, true, nullptr, "", "env:env-pkg", 0, "", ""},
        require_case{"root_installs_without_sudo", "0", true, true, nullptr, "", "tool:tool-pkg", 0,
                     apt_as("", "tool-pkg"), "Setting up install -y tool-pkg"},
        require_case{"user_installs_through_sudo", "1000", true, true, nullptr, "", "tool:tool-pkg",
                     0, apt_as("tester", "tool-pkg"), "Setting up install -y tool-pkg"},
        require_case{"user_without_sudo_is_told_the_command", "1000", false, true, nullptr, "",
                     "tool:tool-pkg", 1, "", "apt-get install -y tool-pkg"},
        require_case{"no_apt_names_what_is_missing", "0", true, false, nullptr, "", "tool:tool-pkg",
                     1, "", "Missing: tool. "},
        require_case{"install_that_brings_nothing_fails", "0", false, true, nullptr, "",
                     "tool:empty-pkg", 1, apt_as("", "empty-pkg"),
                     "Still missing after the install: tool"},
        require_case{"several_packages_for_one_item", "0", false, true, nullptr, "",
                     "tool:empty-pkg,tool-pkg", 0, apt_as("", "empty-pkg tool-pkg"), ""},
        require_case{"display_needs_a_gnuplot_with_windows", "0", false, true, gnuplot_nox, ":7",
                     "gnuplot_draws_here:gnuplot-x11", 0, apt_as("", "gnuplot-x11"), ""},
        require_case{"display_keeps_a_gnuplot_with_windows", "0", false, true, gnuplot_x11, ":7",
                     "gnuplot_draws_here:gnuplot-x11", 0, "", ""},
        require_case{"text_needs_any_gnuplot", "0", false, true, gnuplot_nox, "",
                     "gnuplot_draws_here:gnuplot-x11", 0, "", ""},
        require_case{"no_gnuplot_headless", "0", false, true, nullptr, "",
                     "gnuplot_draws_here:gnuplot-x11", 0, apt_as("", "gnuplot-x11"), ""}),
    [](const auto &test) { return std::string(test.param.name); });
