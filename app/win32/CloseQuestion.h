// The question asked when the window is closed during an action (the text of
// update::kCloseQuestion, title "Warning", buttons OK and Cancel, Cancel the
// default, a warning icon): a modeless dialog, so the running action and the
// board it talks to go on while the question is up. Its answer runs later on
// the window thread, from the message loop. Window thread only.
#pragma once

#include <windows.h>

#include <functional>

namespace closequestion {

// Window class name and caption, for tests that find the box.
inline constexpr const wchar_t* kTitle = L"Warning";

// Opens the question over `owner` (may be null) and returns at once.
// `answer` runs once with true for OK and false for Cancel or for closing
// the box; it never runs if the box is destroyed with its owner first.
// Answers the box's window.
HWND open(HWND owner, std::function<void(bool endIt)> answer);

}  // namespace closequestion
