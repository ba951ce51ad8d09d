// Every modal question of the update procedure goes through this interface:
// Qt dialogs in the window, flags or a terminal prompt in the command-line
// tool, scripted answers in tests. Called on the window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace form {

enum class BoxKind { Plain, Information, Warning, Error };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

struct DeviceRow {
    std::string caption;      // "Device " + index
    std::string serial;
    std::string description;
    std::string port;         // the system's name of its port ("/dev/ttyUSB0", "COM3"); "" = unknown
};

struct OpenFileRequest {
    std::string filter;       // "Config INI file|qv7_flash*.ini"
    std::string initialDir;   // with trailing separator
    std::string fileName;     // proposed full path
    std::string title;        // "Open Configuration file (INI):"
};

// The close question as a window asks it: its text (lines separated by LF)
// and the captions of its two buttons, saying what each does.
struct StopQuestion {
    std::string text;
    std::string stopButton;  // ends the running action
    std::string keepButton;  // lets it go on (the default)
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // A message box; `text` holds its lines separated by CR.
    virtual BoxAnswer messageBox(BoxKind kind, BoxButtons buttons, const std::string& text) = 0;

    // The device selection dialog ("Select USB Device"), first row selected.
    // Answers the selected row on OK, nothing on Cancel or on OK without a
    // selected row.
    virtual std::optional<int> selectDevice(const std::vector<DeviceRow>& rows) = 0;

    // The open-file dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> openFile(const OpenFileRequest& request) = 0;

    // The error box of a runtime error that ended an action.
    virtual void errorBox(const std::string& message) = 0;

    // The window is being closed while an action runs. Asks whether to end
    // the action and close, without blocking: the action goes on while the
    // question is open. `answer` runs once, on the window thread, with true
    // when the user wants the action ended and the window closed; it may run
    // before this call returns (a scripted or unattended answer) or never (the
    // window went away first).
    // `question` holds its lines separated by LF (closeQuestion).
    virtual void confirmCloseDuringAction(const std::string& question, std::function<void(bool endIt)> answer) = 0;

    // Closes a close question that is still open as if Cancel had been
    // chosen (its answer runs with false): the action ended, or a box that
    // needs an answer comes first. Nothing when none is open.
    virtual void withdrawCloseQuestion() {}

    // The close question with its own button captions; answers as
    // confirmCloseDuringAction (true: stop). By default it is that question.
    virtual void askToStopDuringAction(const StopQuestion& question, std::function<void(bool stopIt)> answer)
    {
        confirmCloseDuringAction(question.text, std::move(answer));
    }

    // The close question still open now names `text` (the block it names
    // moved on). Nothing when none is open.
    virtual void updateCloseQuestion(const std::string& text) { (void)text; }
};

}  // namespace form
