// The question asked when the window is closed during an action (the text of
// window::closeQuestion, title "QV7 Flash", a warning icon, two buttons that
// say what they do, the keep button the default and Esc): a modeless dialog, so the running action and the
// board it talks to go on while the question is up. Its answer runs later on
// the window thread, from the message loop. Window thread only.
#pragma once

#include <windows.h>

#include "form/Prompts.h"

#include <functional>
#include <string>

namespace closequestion {

// The box's caption, and its controls' identifiers besides IDOK and
// IDCANCEL, for tests that find the box and read it.
inline constexpr const wchar_t* kTitle = L"QV7 Flash";
inline constexpr int kTextId = 1001;
inline constexpr int kIconId = 1002;
// Sent to the box: it closes as if Cancel had been chosen.
inline constexpr UINT kWithdraw = WM_APP + 71;

// Opens the question over `owner` (may be null) and returns at once.
// `answer` runs once with true for OK and false for Cancel or for closing
// the box; it never runs if the box is destroyed with its owner first.
// Like the window's other boxes it takes the owner's input while it is up:
// the owner is disabled until the answer (or the box's end) and enabled
// again before the answer runs. Answers the box's window, or null when it
// cannot be made (then `answer` is left unrun).
// `question.text` holds its lines separated by LF; a long line wraps, so
// that the box is no wider than its owner, on which it is centred. The stop
// button is IDOK, the keep button IDCANCEL.
HWND open(HWND owner, const form::StopQuestion& question, std::function<void(bool endIt)> answer);
// The same with the buttons OK and Cancel.
HWND open(HWND owner, const std::string& text, std::function<void(bool endIt)> answer);

// The open box `box` asks `text` from now on (laid out anew).
void update(HWND box, const std::string& text);

}  // namespace closequestion
