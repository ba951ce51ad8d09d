// The parameter section's rules: which lines are entries, which are skipped,
// and which are problems (never sent).
#include "update/ParameterSection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using update::readParameterSection;

// Passes lists of lines to readParameterSection and compares the entries, the header line and the
// problems it returns. A section runs from its header to [End]; a bad line becomes a problem and
// never an entry. texts() renders each entry as "line:number=value", so one comparison covers
// position and content.
std::vector<std::string> texts(const update::ParameterSection& s)
{
    std::vector<std::string> out;
    for (const auto& e : s.entries) out.push_back(std::to_string(e.line) + ":" + e.text());
    return out;
}

TEST(ParameterSection, EntriesCommentsAndTheEnd)
{
    const auto s = readParameterSection({"firmware_name=x", "[parameters]=anything", "", "  ", "# note=1", ";x=1!",
                                         "410=64", "411=?", "0=0", "9999=-2147483648", "0412=2147483647", "[End]",
                                         "abc=junk after the end"});
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.headerLine, 2u);
    EXPECT_TRUE(s.problems.empty()) << s.problems.front().what;
    EXPECT_EQ(texts(s), (std::vector<std::string>{"7:410=64", "8:411=?", "9:0=0", "10:9999=-2147483648",
                                                  "11:412=2147483647"}));
    // "411=?" is a query, so the entry carries no value.
    EXPECT_FALSE(s.entries[1].value.has_value());
}

TEST(ParameterSection, NoHeaderIsNoSection)
{
    // The "=" has to follow the closing bracket directly; without it, or with a space before it,
    // the line is no header and the entries after it are ignored.
    for (const auto& lines : std::vector<std::vector<std::string>>{{}, {"[Parameters]", "410=1", "[End]"},
                                                                   {"x=1", "[Parameters] =", "410=1", "[End]"}}) {
        const auto s = readParameterSection(lines);
        EXPECT_FALSE(s.present);
        EXPECT_TRUE(s.entries.empty());
        EXPECT_TRUE(s.problems.empty());
    }
}

TEST(ParameterSection, JunkLinesAreProblemsWithTheirLine)
{
    // Far longer than any number, to show that the message quotes only the start of a value.
    const std::string longValue(100000, '9');
    struct Case {
        std::string line;
        std::string words;
    } cases[] = {
        {"abc=1!", "parameter number \"abc\""},
        {"410=1!", "value \"1!\""},
        {"410=!", "value \"!\""},
        {"410=", "value \"\""},
        {"410=+5", "value \"+5\""},
        {"410= 5", "value \" 5\""},
        {"410=-", "value \"-\""},
        {"410=2147483648", "within 32 bits"},
        {"410=-2147483649", "within 32 bits"},
        {"410=1.5", "within 32 bits"},
        {"410=" + longValue, "\"9999999999"},
        {"412 =5!", "parameter number \"412 \""},
        {" 410=5", "parameter number \" 410\""},
        {"-1=5", "parameter number"},
        {"10000=1", "from 0 to 9999"},
        {"99999999999=1!", "from 0 to 9999"},
        {"=5", "parameter number \"\""},
        {"9980=0", "starts the bootloader"},
        {"9980=?", "starts the bootloader"},
        {"DFE 2=0!", "parameter number"},
        {"SFX 1=9!", "parameter number"},
        {"!bang=3", "parameter number"},
        {"noequals", "not a parameter line"},
        {"[end]", "not a parameter line"},
        {"[End] ", "not a parameter line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const auto s = readParameterSection({"[Parameters]=", "410=1", c.line, "[End]"});
        ASSERT_EQ(s.problems.size(), 1u);
        EXPECT_EQ(s.problems[0].line, 3u);
        EXPECT_NE(s.problems[0].what.find(c.words), std::string::npos) << s.problems[0].what;
        EXPECT_LT(s.problems[0].what.size(), 200u);  // a 100 KB line is quoted short
        EXPECT_EQ(texts(s), std::vector<std::string>{"2:410=1"});
    }
}

TEST(ParameterSection, EndMustFollowTheHeader)
{
    // Unlike the header, [End] is matched by exact case, so "[END]" does not close the section.
    for (const auto& lines : std::vector<std::vector<std::string>>{
             {"[Parameters]="}, {"[Parameters]=", "410=1", "firmware_name=x!"}, {"[Parameters]=", "410=1", "[END]"}}) {
        const auto s = readParameterSection(lines);
        ASSERT_FALSE(s.problems.empty());
        EXPECT_EQ(s.problems.back().line, 1u);
        EXPECT_NE(s.problems.back().what.find("no [End]"), std::string::npos);
    }
}

}  // namespace
