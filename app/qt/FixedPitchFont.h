// The console's and the configuration editor's font. The folder check's
// caret line stands under a blank only if every glyph is equally wide, so a
// font qualifies by its glyph advances, not by what it says about itself
// (QFontInfo::fixedPitch() is false for some fonts whose glyphs are all one
// width, e.g. Noto Sans Mono). Window thread only (QFontMetrics).
#pragma once

#include <QFont>

// "i", "W", "0", " " and "^" advance by the same width in `font`.
bool hasEqualAdvances(const QFont& font);

// "Lucida Console" 9 pt when installed, else the system's fixed font, else the
// first installed family of equal advances; the system's fixed font when
// none qualifies.
QFont consoleFont();
