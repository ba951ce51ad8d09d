// The parameter section's rules: which lines are skipped, which are sent
// exactly as written, which are only warned about, and the four faults that
// refuse the section.
#include "release/ParameterSection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using release::readParameterSection;

// "line:text" of each entry, "?" marking a restore with its number.
std::vector<std::string> texts(const release::ParameterSection& s)
{
    std::vector<std::string> out;
    for (const auto& e : s.entries)
        out.push_back(std::to_string(e.line) + ":" + e.text + (e.restore ? " ?" + std::to_string(e.number) : ""));
    return out;
}

std::vector<std::size_t> lines(const std::vector<release::ParameterSectionNote>& notes)
{
    std::vector<std::size_t> out;
    for (const auto& n : notes) out.push_back(n.line);
    return out;
}

// A line's number is its place in the list, counted from 1. "; x" is skipped for want of an "=";
// the same start with one, as in "; 410=5", is sent with a warning in the test of doubtful lines.
TEST(ParameterSection, SkipsWhatTheBoardNeverGetsAndSendsTheRestAsWritten)
{
    const auto s = readParameterSection({
        "firmware_name=x", "[parameters]=anything",                                    // 1, 2
        "", " 410=1", "\t410=2", "# note=1", "!410=3", "// 410=4", "; x", "plain text",    // 3..10: skipped
        "410=64", "410 = 64", "410=+64", "0410=064", "410=64 ; swell", "411=-0",          // 11..16
        "0411=?", "\xC3\xA9=1",                                                           // 17, 18
        "[End]", "abc=junk after the end"});
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.headerLine, 2u);
    EXPECT_EQ(s.endLine, 19u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(s.problems.empty()) << s.problems.front().what;
    EXPECT_EQ(texts(s), (std::vector<std::string>{"11:410=64", "12:410 = 64", "13:410=+64", "14:0410=064",
                                                  "15:410=64 ; swell", "16:411=-0", "17:0411=? ?411",
                                                  "18:\xC3\xA9=1"}));
    EXPECT_EQ(s.entries[3].command(), "0410=064!");
    EXPECT_EQ(s.entries[6].name(), "0411");
    // Not N=V: sent, and listed.
    EXPECT_EQ(lines(s.warnings), (std::vector<std::size_t>{12, 15, 18}));
    EXPECT_NE(s.warnings[0].what.find("not of the form N=V or N=?; sent as written: \"410 = 64!\""), std::string::npos)
        << s.warnings[0].what;
}

TEST(ParameterSection, NoHeaderIsNoSection)
{
    // The header needs its "=" right after the bracket: neither "[Parameters]" alone nor
    // "[Parameters] =" opens a section.
    for (const auto& lines : std::vector<std::vector<std::string>>{{}, {"[Parameters]", "410=1", "[End]"},
                                                                   {"x=1", "[Parameters] =", "410=1", "[End]"}}) {
        const auto s = readParameterSection(lines);
        EXPECT_FALSE(s.present);
        EXPECT_TRUE(s.entries.empty());
        EXPECT_TRUE(s.problems.empty());
    }
}

// A name that is not a number refuses the section when "?" follows; with a value it is sent and
// warned about. Parameter 9980 is refused with a value, also with a leading zero or blanks, while
// 9980=? is a warning and 99800=1 is neither.
TEST(ParameterSection, TheFourObviousFaultsAreProblemsWithTheirLine)
{
    struct Case {
        std::string line;
        std::string words;
    } cases[] = {
        {"abc=?", "\"abc\", which is not a parameter number"},
        {"4 10=?", "not a parameter number"},
        {"99999999999=?", "not a parameter number"},
        {"410=6\a4", "control character"},
        {"410=64\x7F", "control character"},
        {"410=" + std::string(247, '7'), "251 bytes long; the board's line buffer takes 250"},
        {"410=" + std::string(100000, '7'), "100004 bytes long"},
        {"9980=0", "starts the bootloader"},
        {"09980=0", "starts the bootloader"},
        {"9980 = 1", "starts the bootloader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const auto s = readParameterSection({"[Parameters]=", "410=1", c.line, "[End]"});
        ASSERT_EQ(s.problems.size(), 1u);
        EXPECT_EQ(s.problems[0].line, 3u);
        EXPECT_NE(s.problems[0].what.find(c.words), std::string::npos) << s.problems[0].what;
        EXPECT_LT(s.problems[0].what.size(), 200u);  // a 100 KB line is quoted short
        // The faulty line is left out of the entries, and the good line before it stays.
        EXPECT_EQ(texts(s), std::vector<std::string>{"2:410=1"});
    }
}

// The limit counts bytes as sent. The second case has 4 + 245 + 2 = 251 bytes in UTF-8, but its
// last character is one byte in Windows-1252, so 250 go out and it is not refused; its warning is
// about the form.
TEST(ParameterSection, DoubtfulLinesAreSentAndWarnedAbout)
{
    struct Case {
        std::string line;
        std::string words;  // empty: no warning
    } cases[] = {
        {"410=" + std::string(246, '7'), ""},  // 250 bytes: the longest line
        {"410=" + std::string(245, '7') + "\xC3\xA9", "not of the form"},  // 250 bytes as sent (Windows-1252)
        {"99800=1", ""},
        {"DFE 2=0!", "not of the form N=V or N=?"},
        {"410=", "not of the form"},
        {"410=1!", "not of the form"},
        {"410=? ", "not of the form"},
        {"9980=?", "parameter 9980 has no saved value"},
        {"3000=?", "parameter 3000 has no saved value (only 400 to 527 are saved)"},
        {"[end]=1", "not of the form"},
        // ";" comes after "0": no comment, and a tab neither ends nor splits the line.
        {";x=1!", "starts with \";\", which makes no comment here"},
        {"; 410=5", "sent as written: \"; 410=5!\""},
        {"410=6\t4", "not of the form"},
        {"410=64\t", "not of the form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const auto s = readParameterSection({"[Parameters]=", c.line, "[End]"});
        EXPECT_TRUE(s.problems.empty()) << s.problems.front().what;
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries[0].text, c.line);
        if (c.words.empty()) {
            EXPECT_TRUE(s.warnings.empty()) << s.warnings.front().what;
            continue;
        }
        ASSERT_EQ(s.warnings.size(), 1u);
        EXPECT_EQ(s.warnings[0].line, 2u);
        EXPECT_NE(s.warnings[0].what.find(c.words), std::string::npos) << s.warnings[0].what;
    }
}

TEST(ParameterSection, WithoutEndTheSectionRunsToTheLastLine)
{
    for (const auto& end : {"[END]", "[End] ", "[end]"}) {
        SCOPED_TRACE(end);
        const auto s = readParameterSection({"[Parameters]=", "410=1", end, "firmware_name=x"});
        // 0 means that no end line was found.
        EXPECT_EQ(s.endLine, 0u);
        EXPECT_TRUE(s.problems.empty());
        EXPECT_EQ(texts(s), (std::vector<std::string>{"2:410=1", "4:firmware_name=x"}));
        EXPECT_EQ(lines(s.warnings), std::vector<std::size_t>{4});
    }
    // A header on the last line is a present but empty section, with no fault and no warning.
    const auto last = readParameterSection({"[Parameters]="});
    EXPECT_TRUE(last.present);
    EXPECT_TRUE(last.entries.empty() && last.problems.empty() && last.warnings.empty());
}

}  // namespace
