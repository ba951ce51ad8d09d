// Fitting a text into a field too narrow for it, as both windows do for the
// device field: the middle gives way to an ellipsis ("…"), so that its start
// (what it is) and its end (which port) stay readable. Pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace window {

// `utf8` whole when `widthOf` (the toolkit's measure, in pixels) says it
// fits into `maxWidth`, else its first and last characters around "…",
// as many as fit (never a character cut in two); "…" alone when not even
// one character on each side fits.
std::string elideMiddle(std::string_view utf8, int maxWidth, const std::function<int(std::string_view)>& widthOf);

}  // namespace window
