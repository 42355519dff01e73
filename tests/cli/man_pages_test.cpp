// man_pages_test.cpp -- the installed manual pages against the programs themselves: every option a
// program takes is described on its page, so that neither falls behind the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "builder_test_util.h"
#include "support/test_support.h"

namespace tarnwick::test {
namespace {

#ifndef _WIN32
// The long options of a program's --help, from its option lines.
std::set<std::string> helpOptions(const std::string& help)
{
    std::set<std::string> options;
    std::istringstream lines(help);
    const std::regex option("--[a-z][a-z0-9-]*");
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0)
            for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
                if (it->position() < 30)  // the option's column, not its description
                    options.insert(it->str());
    return options;
}

// A page as it reads: roff's "\-" a hyphen.
std::string manPage(const std::string& program)
{
    std::string page = ReadFileBytes(std::string(TARNWICK_SOURCE_DIR) + "/packaging/linux/man/" + program + ".1");
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;)
        page.replace(at, 2, "-");
    return page;
}

TEST(ManPages, NameEveryOptionOfTheirProgram)
{
    for (const char* program : {"tarnwick-build", "tarnwick-verify", "tarnwick-publish"}) {
        SCOPED_TRACE(program);
        TempDir scratch;
        const ToolRun help = RunProgram(program, scratch.path(), "--help");
        ASSERT_EQ(help.exitCode, 0);
        const std::set<std::string> options = helpOptions(help.out);
        EXPECT_GE(options.size(), 6u) << help.out;
        const std::string page = manPage(program);
        for (const std::string& option : options)
            EXPECT_NE(page.find(option), std::string::npos) << option << " is missing from " << program << "(1)";
        // Short enough to read at once, with examples; the page has the long explanations.
        EXPECT_LT(std::count(help.out.begin(), help.out.end(), '\n'), 80) << help.out;
        EXPECT_NE(help.out.find("Examples:\n  " + std::string(program) + " "), std::string::npos) << help.out;
    }
    const std::string publish = manPage("tarnwick-publish");
    for (const char* part : {"TARGET\\fR...", "s3://", "--endpoint-url", "AWS_ACCESS_KEY_ID", "sftp://host/~/patch/"})
        EXPECT_NE(publish.find(part), std::string::npos) << part;
}
#endif

}  // namespace
}  // namespace tarnwick::test
