// How the command line answers the updater's questions.
#include "cli/TerminalPrompts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using cli::AnswerMode;
using form::BoxAnswer;
using form::BoxButtons;
using form::BoxKind;

// One way of answering an OK/Cancel question. typed is everything standard input holds, and asked
// tells whether the question itself must appear in the output.
struct QuestionCase {
    const char* name;
    AnswerMode mode;
    bool interactive;
    const char* typed;
    BoxAnswer answer;
    bool asked;
};

class QuestionTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionTest, OkCancelQuestion)
{
    const auto& c = GetParam();
    std::istringstream in(c.typed);
    std::ostringstream out, err;
    cli::TerminalPrompts prompts(c.mode, std::nullopt, c.interactive, in, out, err);
    // A carriage return in the box text starts a new line, which is indented by four blanks to
    // stand under the first. The text is printed in every mode, even when nobody is asked.
    EXPECT_EQ(prompts.messageBox(BoxKind::Error, BoxButtons::OkCancel, "First line\rSecond line"), c.answer);
    EXPECT_NE(out.str().find("*** Error: First line\n    Second line\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("[o]K or [c]ancel?") != std::string::npos, c.asked);
}

// Where no question is expected, the typed text contradicts the expected answer, so a prompt that
// read it anyway would fail. Typed answers may have blanks around them and capitals. An empty line
// is no answer and is asked again, and the end of input counts as Cancel, so the loop cannot run
// forever.
INSTANTIATE_TEST_SUITE_P(
    Modes, QuestionTest,
    ::testing::Values(QuestionCase{"UnattendedCancels", AnswerMode::Default, false, "o\n", BoxAnswer::Cancel, false},
                      QuestionCase{"YesAnswersOk", AnswerMode::Yes, true, "c\n", BoxAnswer::Ok, false},
                      QuestionCase{"NoAnswersCancel", AnswerMode::No, true, "o\n", BoxAnswer::Cancel, false},
                      QuestionCase{"TypedOk", AnswerMode::Default, true, " OK\n", BoxAnswer::Ok, true},
                      QuestionCase{"TypedCancel", AnswerMode::Default, true, "c\n", BoxAnswer::Cancel, true},
                      QuestionCase{"OtherAsksAgain", AnswerMode::Default, true, "x\n\nok\n", BoxAnswer::Ok, true},
                      QuestionCase{"OtherThenEnd", AnswerMode::Default, true, "x\n", BoxAnswer::Cancel, true},
                      QuestionCase{"EndOfInput", AnswerMode::Default, true, "", BoxAnswer::Cancel, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalPromptsTest, AnInvalidAnswerIsAskedAgainAndUnattendedCancelSaysHowToAnswerOk)
{
    // Neither "yes" nor an empty line is accepted, so the question appears three times before the
    // o.
    std::istringstream in("yes\n\no\n");
    std::ostringstream out, err;
    cli::TerminalPrompts asked(AnswerMode::Default, std::nullopt, true, in, out, err);
    EXPECT_EQ(asked.messageBox(BoxKind::Warning, BoxButtons::OkCancel, "Q"), BoxAnswer::Ok);
    const std::string text = out.str();
    std::size_t questions = 0;
    // Each search starts one past the last hit, which counts every question once.
    for (auto at = text.find("[o]K or [c]ancel?"); at != std::string::npos; at = text.find("[o]K or [c]ancel?", at + 1))
        ++questions;
    EXPECT_EQ(questions, 3u) << text;
    EXPECT_NE(text.find("Please answer o for OK or c for Cancel."), std::string::npos) << text;

    std::istringstream none;
    std::ostringstream out2;
    // Without a terminal the answer is Cancel, and the output names the option that would have
    // answered OK.
    cli::TerminalPrompts unattended(AnswerMode::Default, std::nullopt, false, none, out2, err);
    EXPECT_EQ(unattended.messageBox(BoxKind::Warning, BoxButtons::OkCancel, "Q"), BoxAnswer::Cancel);
    EXPECT_NE(out2.str().find("-> Cancel (standard input is no terminal; --yes answers OK)"), std::string::npos)
        << out2.str();
}

TEST(TerminalPromptsTest, QuietShowsErrorsWarningsAndQuestionsOnlyAndWordingIsApplied)
{
    std::istringstream in;
    std::ostringstream out, err;
    cli::TerminalPrompts prompts(AnswerMode::No, std::nullopt, false, in, out, err);
    prompts.setQuiet(true);
    // The wording may change a box's kind and buttons as well as its text. rfind with position 0
    // tests whether the text starts with "turn me".
    prompts.setBoxWording([](const cli::TerminalBox& box) {
        if (box.text.rfind("turn me", 0) == 0) return cli::TerminalBox{BoxKind::Error, BoxButtons::Ok, "notice"};
        return box;
    });
    prompts.messageBox(BoxKind::Information, BoxButtons::Ok, "Operation succesfull.");
    // The output stream collects everything in this test, so the check for silence has to come
    // before the warning is shown.
    EXPECT_EQ(out.str(), "");
    prompts.messageBox(BoxKind::Warning, BoxButtons::Ok, "Careful");
    EXPECT_NE(out.str().find("*** Warning: Careful"), std::string::npos);
    // A question the wording turns into a notice is not asked: OK, nothing read.
    EXPECT_EQ(prompts.messageBox(BoxKind::Error, BoxButtons::OkCancel, "turn me into a notice"), BoxAnswer::Ok);
    EXPECT_NE(out.str().find("*** Error: notice\n"), std::string::npos) << out.str();
    // An answer line starts with "-> "; none may appear for a notice.
    EXPECT_EQ(out.str().find("-> "), std::string::npos) << out.str();
}

TEST(TerminalPromptsTest, NoticesAreAnsweredOkWithoutAsking)
{
    std::istringstream in("c\n");
    std::ostringstream out, err;
    // Mode No and a waiting "c" both point to Cancel, yet a box with only an OK button returns Ok.
    cli::TerminalPrompts prompts(AnswerMode::No, std::nullopt, true, in, out, err);
    EXPECT_EQ(prompts.messageBox(BoxKind::Information, BoxButtons::Ok, "Done."), BoxAnswer::Ok);
    // The read position is still at the start, so the typed line stays available for a later
    // question.
    EXPECT_EQ(in.tellg(), 0);
}

TEST(TerminalPromptsTest, DeviceChoice)
{
    const std::vector<form::DeviceRow> rows = {{"Device 0", "A", "a", ""}, {"Device 1", "B", "b", ""}};
    // device is the row named beforehand, typed is all of standard input, and chosen is the
    // expected row index, with nullopt for no choice. A named row that does not exist gives no
    // choice instead of falling back to the first, even in mode Yes. Mode No declines although a
    // valid row is typed. Unlike in the OK/Cancel question, an empty line is an answer here: it
    // takes row 0.
    struct Case {
        AnswerMode mode;
        std::optional<int> device;
        bool interactive;
        const char* typed;
        std::optional<int> chosen;
    } cases[] = {
        {AnswerMode::Default, std::nullopt, false, "", 0},  // unattended: the preselected first row
        {AnswerMode::Default, 1, false, "", 1},
        {AnswerMode::Yes, 5, false, "", std::nullopt},      // no such row
        {AnswerMode::No, std::nullopt, true, "1\n", std::nullopt},
        {AnswerMode::Default, std::nullopt, true, "\n", 0},
        {AnswerMode::Default, std::nullopt, true, "1\n", 1},
        {AnswerMode::Default, std::nullopt, true, "c\n", std::nullopt},
        {AnswerMode::Default, std::nullopt, true, "7\n", std::nullopt},     // asked again, then end of input
        {AnswerMode::Default, std::nullopt, true, "7\nx\n1\n", 1},        // asked again until a row
    };
    for (const auto& c : cases) {
        std::istringstream in(c.typed);
        std::ostringstream out, err;
        cli::TerminalPrompts prompts(c.mode, c.device, c.interactive, in, out, err);
        // Row 7 does not exist, so it is asked again: with "7" alone the input ends and nothing is
        // chosen, with "7", "x", "1" the third answer counts.
        EXPECT_EQ(prompts.selectDevice(rows), c.chosen) << out.str();
    }
}

TEST(TerminalPromptsTest, ErrorBoxesGoToStderrAndAreCounted)
{
    std::istringstream in;
    std::ostringstream out, err;
    cli::TerminalPrompts prompts(AnswerMode::Default, std::nullopt, false, in, out, err);
    // errorBox() writes to the error stream and adds to a count, whereas messageBox() prints even
    // boxes of kind Error to the output stream.
    prompts.errorBox("'x' is not a valid integer value");
    EXPECT_EQ(prompts.errorBoxes(), 1);
    EXPECT_EQ(err.str(), "Error: 'x' is not a valid integer value\n");
    EXPECT_EQ(out.str(), "");
}

}  // namespace
