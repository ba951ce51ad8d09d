// form::Prompts for the command line.
//
// Message boxes are printed to `out` ("*** Error: " and the box's lines).
// Questions (boxes with OK and Cancel) are answered:
//   --yes  OK;   --no  Cancel;
//   otherwise on the terminal when stdin is one (o = OK, c = Cancel; any
//   other answer asks again; end of input = Cancel), and Cancel when it is
//   not, so that no retry loops unattended.
// Boxes with only OK are notices: printed and answered OK, nobody is asked.
// The device selection: --device N takes row N (Cancel when there is no such
// row); --no cancels; otherwise asked on the terminal (Enter = first row,
// as the dialog preselects it; c = Cancel; anything else asks again), and
// the first row when stdin is no terminal.
// A box's words may be changed for the terminal first (setBoxWording).
// The open-file dialog is not offered by the command line: it answers Cancel.
// Error boxes of runtime errors go to `err` and are counted.
#pragma once

#include "cli/Command.h"
#include "form/Prompts.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <optional>

namespace cli {

// A message box as the terminal shows it.
struct TerminalBox {
    form::BoxKind kind;
    form::BoxButtons buttons;
    std::string text;  // lines separated by CR
};

class TerminalPrompts final : public form::Prompts {
public:
    TerminalPrompts(AnswerMode mode, std::optional<int> device, bool interactive, std::istream& in,
                    std::ostream& out, std::ostream& err);

    form::BoxAnswer messageBox(form::BoxKind kind, form::BoxButtons buttons, const std::string& text) override;
    std::optional<int> selectDevice(const std::vector<form::DeviceRow>& rows) override;
    std::optional<std::string> openFile(const form::OpenFileRequest& request) override;
    void errorBox(const std::string& message) override;
    void confirmCloseDuringAction(const std::string&, std::function<void(bool)> answer) override { answer(true); }

    // True when nobody answers questions: no --yes/--no and stdin is no
    // terminal, so every question is answered Cancel.
    bool unattended() const { return mode_ == AnswerMode::Default && !interactive_; }
    // Questions are put to someone at the terminal (no --yes / --no, stdin a terminal).
    bool asksQuestions() const { return asks(); }

    // Number of runtime-error boxes shown so far, and the last one's message.
    int errorBoxes() const { return errorBoxes_; }
    const std::string& lastError() const { return lastError_; }

    // With --yes: answer OK to the same question at most `times` times, then
    // Cancel, so a retry loop (boot failure, silent board) cannot run forever.
    // Negative: no limit (the default).
    void limitYes(int times) { yesLimit_ = times; }

    // Every box passes through `wording` before it is shown (and answered:
    // a box it turns into one with only OK asks nobody). Null = as it is.
    void setBoxWording(std::function<TerminalBox(const TerminalBox&)> wording) { wording_ = std::move(wording); }
    // --quiet: notices that are neither errors nor warnings are not printed.
    void setQuiet(bool quiet) { quiet_ = quiet; }

private:
    bool asks() const { return mode_ == AnswerMode::Default && interactive_; }

    AnswerMode mode_;
    std::optional<int> device_;
    bool interactive_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    int errorBoxes_ = 0;
    std::string lastError_;
    int yesLimit_ = -1;
    bool quiet_ = false;
    std::function<TerminalBox(const TerminalBox&)> wording_;
    std::map<std::string, int> yesGiven_;  // question text -> OK answers given
};

}  // namespace cli
