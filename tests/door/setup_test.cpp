// What tools/setup installs, against the README's table of packages: tools/sample gets the
// program's build alone, tools/test everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/harness.h"

namespace {

const std::string top = STATSDOOR_SOURCE_DIR;

// The packages of the README's table, by its rows' first cells.
std::set<std::string> readmePackages(const std::string& row) {
    std::ifstream in(top + "/README.md");
    static const std::regex word("`([a-z0-9+.-]+)`");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| " + row + " |", 0) != 0) continue;
        std::set<std::string> names;
        // What a package is for, in brackets, names programs and routines, not packages.
        std::string cells =
            std::regex_replace(line.substr(row.size() + 4), std::regex("\\([^)]*\\)"), "");
        for (auto it = std::sregex_iterator(cells.begin(), cells.end(), word);
             it != std::sregex_iterator(); ++it)
            names.insert((*it)[1]);
        return names;
    }
    return {};
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> out;
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// The words a tools/ script runs tools/setup with; none when it does not run it.
std::optional<std::string> setupCallOf(const std::string& script) {
    std::ifstream in(top + "/tools/" + script);
    const std::string call = "\"$top/tools/setup\"";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(call, 0) == 0) return line.substr(call.size());
    return std::nullopt;
}

TEST(Setup, TheSampleInstallsTheProgramsBuildAloneAndTheTestsEverything) {
    std::set<std::string> program = readmePackages("the program");
    ASSERT_TRUE(program.count("libtelnet-dev")) << "the README's table of packages";
    std::set<std::string> all = program;
    for (const char* row :
         {"the tests", "the fuzz targets", "the Debian packages and their test"}) {
        std::set<std::string> more = readmePackages(row);
        EXPECT_FALSE(more.empty()) << row;
        all.insert(more.begin(), more.end());
    }
    std::optional<std::string> sample = setupCallOf("sample");
    std::optional<std::string> test = setupCallOf("test");
    ASSERT_TRUE(sample && test) << "tools/sample and tools/test run tools/setup";
    EXPECT_EQ(words(commandOutput(top + "/tools/setup" + *sample + " --list")), program)
        << "tools/sample: the program's build and nothing of the tests";
    EXPECT_EQ(words(commandOutput(top + "/tools/setup" + *test + " --list")), all);
}

} // namespace
