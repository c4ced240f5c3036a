// The door author's reference (docs/kit.md) and the template's README give a kit door's sysops
// their host lines: one for each line of the host guide (docs/hosts.md) that runs the door on a
// node, with the door folder in --cd= in place of the node's folder and the --append= folder, so
// that neither guide can change its hosts without the other.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kitDoorFolder = "/bbs/doors/mydoor";

// The section of kit.md (or of the README) for a kit door's sysops, up to the next section.
std::string sysopSection(const std::string& text) {
    std::size_t start = text.find("## Your door on a BBS: the sysop's host lines\n");
    if (start == std::string::npos) return {};
    std::size_t end = text.find("\n## ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// A line of the host guide that starts the statistics door on a node, as a kit door's sysop
// writes it: the kit door's program, its door folder the current directory, no --append.
std::string asKitDoorLine(std::string line) {
    line = std::regex_replace(line, std::regex("/usr/bin/statsdoor"), kitDoorFolder + "/mydoor");
    line =
        std::regex_replace(line, std::regex("--cd=[^ ]+ --append=[^ ]+"), "--cd=" + kitDoorFolder);
    line = std::regex_replace(line, std::regex("\"--cd=[^\"]*\", \"--append=[^\"]*\""),
                              "\"--cd=" + kitDoorFolder + "\"");
    return line;
}

std::vector<std::string> guideNodeLines() {
    std::vector<std::string> lines;
    std::istringstream guide(readText(STATSDOOR_SOURCE_DIR "/docs/hosts.md"));
    static const std::regex nodeLine("(/usr/bin/statsdoor --cd=[^ ]+ --append=.*[^\",]|args: \\[ "
                                     "\"--cd=[^\"]*\", \"--append=.*\\])");
    std::smatch m;
    for (std::string row; std::getline(guide, row);) {
        if (!std::regex_search(row, m, nodeLine)) continue;
        std::string line = m[1];
        // What goes before the program in the guide's form (a script's exec) stays.
        std::size_t at = row.find(line);
        std::string before = row.substr(0, at);
        std::size_t first = before.find_first_not_of(' ');
        before = first == std::string::npos ? "" : before.substr(first);
        if (before != "exec ") before.clear();
        lines.push_back(asKitDoorLine(before + line));
    }
    return lines;
}

TEST(KitDoorHostLines, OneForEveryNodeLineOfTheHostGuide) {
    std::string section = sysopSection(readText(STATSDOOR_SOURCE_DIR "/docs/kit.md"));
    ASSERT_FALSE(section.empty()) << "docs/kit.md has no section for a kit door's sysops";
    std::vector<std::string> wanted = guideNodeLines();
    ASSERT_GE(wanted.size(), 10u);
    for (const std::string& line : wanted) {
        // In the table as `line`, or as a command of its own (the line tried by hand).
        bool held = section.find("`" + line + "`") != std::string::npos ||
                    section.find("\n    " + line + "\n") != std::string::npos;
        EXPECT_TRUE(held) << "kit.md's host lines lack:\n" << line;
    }
    // And no line of the section's own that the guide does not back.
    static const std::regex kitLine("(exec )?" + kitDoorFolder +
                                    "/mydoor [^`\n]*|args: \\[[^`\n]*\\]");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), kitLine);
         it != std::sregex_iterator(); ++it) {
        std::string line = (*it)[0];
        EXPECT_NE(std::find(wanted.begin(), wanted.end(), line), wanted.end())
            << "a host line of kit.md that the host guide does not have:\n"
            << line;
    }
}

TEST(KitDoorHostLines, TheTemplatesReadmeRepeatsThem) {
    std::string section = sysopSection(readText(STATSDOOR_SOURCE_DIR "/docs/kit.md"));
    ASSERT_FALSE(section.empty());
    std::string readme = readText(STATSDOOR_SOURCE_DIR "/examples/template/README.md");
    EXPECT_EQ(sysopSection(readme + "\n## "), section);
}

} // namespace
