/*
 * Answers the program's dialogs on text streams. A message box is reworded first, then printed,
 * then answered from the answer mode or the input; device selection follows a similar path with
 * row numbers. Cancel, or no row, is the starting value, so end of input and refusals need no code
 * of their own. Error boxes take a separate way: they go to err_, ask nothing and are counted for
 * the commands to check afterwards.
 */
#include "cli/TerminalPrompts.h"

#include <cctype>
#include <charconv>
#include <istream>
#include <ostream>
#include <string>

namespace cli {
namespace {

const char* kindName(form::BoxKind kind)
{
    switch (kind) {
    case form::BoxKind::Information: return "Information";
    case form::BoxKind::Warning: return "Warning";
    case form::BoxKind::Error: return "Error";
    case form::BoxKind::Plain: break;
    }
    return "Message";
}

// The box's lines (separated by CR), each on its own output line.
void printBox(std::ostream& out, const char* title, const std::string& text)
{
    // Each part is written after one blank, and later lines get three more in front: "A\rB" under
    // Warning prints "*** Warning: A" and then "B" indented by four. An empty text still prints
    // the title line.
    out << "*** " << title << ":";
    std::size_t start = 0;
    for (;;) {
        const std::size_t cr = text.find('\r', start);
        out << ' ' << text.substr(start, cr == std::string::npos ? std::string::npos : cr - start) << '\n';
        if (cr == std::string::npos) break;
        start = cr + 1;
        out << "   ";
    }
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    // Handles text that is all blanks; past this point the search for the last character must find
    // one.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TerminalPrompts::TerminalPrompts(AnswerMode mode, std::optional<int> device, bool interactive, std::istream& in,
                                 std::ostream& out, std::ostream& err)
    : mode_(mode), device_(device), interactive_(interactive), in_(in), out_(out), err_(err)
{
}

form::BoxAnswer TerminalPrompts::messageBox(form::BoxKind kind, form::BoxButtons buttons,
                                              const std::string& text)
{
    TerminalBox box{kind, buttons, text};
    // Kind, buttons and text may all change here, so everything below looks at `box`. Only the
    // count for --yes uses the original text, which keeps a question the same however it is
    // worded.
    if (wording_) box = wording_(box);
    const bool notice = box.buttons == form::BoxButtons::Ok;
    const bool errorOrWarning = box.kind == form::BoxKind::Error || box.kind == form::BoxKind::Warning;
    // Quiet drops only plain and informational notices; questions are printed in any case, so the
    // answer below them makes sense.
    if (!(quiet_ && notice && !errorOrWarning)) printBox(out_, kindName(box.kind), box.text);
    if (notice) return form::BoxAnswer::Ok;

    form::BoxAnswer answer = form::BoxAnswer::Cancel;
    const char* why = "";
    if (mode_ == AnswerMode::Yes) {
        // The count is compared before it grows: with a limit of 2 the first and second asking get
        // OK (0 and 1), the third gets Cancel. A negative limit skips the counting.
        if (yesLimit_ < 0 || yesGiven_[text]++ < yesLimit_) answer = form::BoxAnswer::Ok;
        else why = " (--retries reached)";
    } else if (asks()) {
        std::string line;
        for (;;) {
            out_ << "    [o]K or [c]ancel? " << std::flush;
            if (!std::getline(in_, line)) break;  // end of input: Cancel
            const std::string t = trimmed(line);
            // Only the first letter counts, in either case, so "OK" and "cancel" work too. The
            // cast to unsigned char is needed because tolower is undefined for negative values.
            const char first = t.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
            if (first == 'o') answer = form::BoxAnswer::Ok;
            if (first == 'o' || first == 'c') break;
            out_ << "    Please answer o for OK or c for Cancel.\n";
        }
    } else if (mode_ == AnswerMode::Default) {
        why = " (standard input is no terminal; --yes answers OK)";
    }
    out_ << "    -> " << (answer == form::BoxAnswer::Ok ? "OK" : "Cancel") << why << std::endl;
    return answer;
}

std::optional<int> TerminalPrompts::selectDevice(const std::vector<form::DeviceRow>& rows)
{
    out_ << "*** Select USB Device: Multiple devices found - select QV7 FTDI Cable or FT232R device:\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out_ << "    " << i << ": " << rows[i].caption << "  " << rows[i].serial << "  " << rows[i].description << '\n';

    std::optional<int> choice;
    // The order of these cases sets what wins: an empty list gives Cancel, then --device decides,
    // even together with --no, and only then --no, the terminal or the first row.
    if (rows.empty()) {
        choice.reset();
    } else if (device_) {
        // The sign is checked before the cast, which would turn a negative number into a huge one.
        if (*device_ >= 0 && static_cast<std::size_t>(*device_) < rows.size()) choice = *device_;
        else out_ << "    (there is no row " << *device_ << ")\n";
    } else if (mode_ == AnswerMode::No) {
        choice.reset();
    } else if (asks()) {
        std::string line;
        for (;;) {
            out_ << "    Row number (Enter = 0, c = Cancel)? " << std::flush;
            if (!std::getline(in_, line)) break;  // end of input: Cancel
            const std::string t = trimmed(line);
            int n = -1;
            if (t.empty()) {
                choice = 0;
                break;
            }
            if (t == "c" || t == "C") break;
            // The whole answer must be a number in range: "1x" stops early, "+1" does not parse,
            // "-1" parses but is below 0, and a number too large for int sets ec.
            if (const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
                ec == std::errc{} && p == t.data() + t.size() && n >= 0 && static_cast<std::size_t>(n) < rows.size()) {
                choice = n;
                break;
            }
            // The list is not empty here, so size() - 1 cannot wrap around.
            out_ << "    Please answer a row number from 0 to " << rows.size() - 1 << ", or c for Cancel.\n";
        }
    } else {
        // Reached with --yes, or in the default mode without a terminal.
        choice = 0;
    }
    if (choice) out_ << "    -> OK, row " << *choice << std::endl;
    else out_ << "    -> Cancel" << std::endl;
    return choice;
}

std::optional<std::string> TerminalPrompts::openFile(const form::OpenFileRequest& request)
{
    out_ << "*** " << request.title << " (not offered on the command line) -> Cancel" << std::endl;
    return std::nullopt;
}

void TerminalPrompts::errorBox(const std::string& message)
{
    ++errorBoxes_;
    // Kept as received, with its CRs; only the printed copy is changed.
    lastError_ = message;
    // The box's lines (CR-separated) each on a line of its own: a bare CR
    // would let the next line overwrite the error on a terminal.
    std::string text;
    // Seven blanks set the following lines under the text after "Error: ".
    for (const char c : message) text += c == '\r' ? std::string("\n       ") : std::string(1, c);
    err_ << "Error: " << text << std::endl;
}

}  // namespace cli
