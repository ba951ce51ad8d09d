// Where every control of the main window and of the device selection dialog
// sits, what it says and which hint it gives: one table that both windows
// (the Qt view and the Win32 view) build their controls from, so that they
// show the same controls, captions, hints and sizes. What the controls show
// later comes from the form model.
//
// Units: pixels, relative to the control's parent (the client area below the
// menu bar, or the frame the control sits in).
#pragma once

#include "form/BoardWriting.h"

#include <span>
#include <string>
#include <string_view>

namespace window::layout {

// The main window's client area (the frame and the menu bar come on top of
// it). The height is fixed; the width may grow to show the right part.
inline constexpr int kClientWidth = 442, kClientHeight = 565;
inline constexpr int kClientMaxWidth = 925;  // 941 px with a Windows frame of 2 x 8 px
inline constexpr int kRightPartLeft = 456;   // the widened part: editor, its buttons, check boxes

// Colour of the configuration's name (ConfigName).
struct Rgb {
    unsigned char red, green, blue;
};
inline constexpr Rgb kConfigNameColor{255, 0, 0};
// Text on the busy light, whatever its colour.
inline constexpr Rgb kLedTextColor{255, 255, 255};
// The notice while the board is written (NoticeLabel): white on dark red,
// the same in every theme.
inline constexpr Rgb kNoticeTextColor{255, 255, 255};
inline constexpr Rgb kNoticeBackground{176, 0, 0};
inline constexpr std::string_view kNoticeText = form::kBoardWritingNotice;

// Contrast ratio of two colours as the WCAG defines it (sRGB relative
// luminance), 1 (none) to 21 (black on white); the order does not matter.
double contrastRatio(Rgb a, Rgb b);

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

enum class FontStyle {
    Normal,   // Arial, 12 px
    Bold,     // Arial bold, 12 px
    Title,    // Arial bold, 16 px (LabelVersionInfo)
    Console,  // the fixed-pitch console font (Memo1, Memo2)
};
inline constexpr int kFontPixels = 12, kTitleFontPixels = 16;

struct Control {
    std::string_view name;    // object name, as the window's field ("ConnectBtn")
    std::string_view parent;  // "" = the client area, else a frame's name
    Rect rect;
    std::string_view text;    // caption or initial text; "" for none
    std::string_view hint;    // status-bar hint and tooltip; "" for none
    FontStyle font = FontStyle::Normal;
};

// Every control of the main window, frames before what they hold.
std::span<const Control> mainWindowControls();
// One of them by name; throws std::out_of_range for a name not in the table.
const Control& mainWindow(std::string_view name);

// A button's caption as the toolkits take it, with its access key marked
// (Alt and the letter press it; the letter is underlined): '&' before the
// key's first occurrence, any other '&' doubled. Connect (C), Update (U),
// Set New User Name (N), Open Configuration INI (O) and Save Configuration
// INI (V) have one, none of them a letter of the menu bar (File, Settings);
// for other controls only the doubling.
std::string withAccessKey(std::string_view name, std::string_view caption);

// The overall bar of the whole update: a thin bar right under the step bar
// (TransferProgress), and right of it the percentage done
// (window::overallPercentText).
Rect overallBarRect();
Rect overallPercentRect();

// The right part follows the window's width (the configuration file label
// and the editor stretch); at the narrowest width it lies beyond the edge.
// Given the width and height of the area the controls sit in.
Rect configNameLabelRect(int areaWidth);
Rect editorRect(int areaWidth, int areaHeight);

// The device selection dialog ("Select USB Device"): a fixed client area,
// centred on the screen.
inline constexpr int kDeviceDialogWidth = 610, kDeviceDialogHeight = 222;
inline constexpr std::string_view kDeviceDialogTitle = "Select USB Device";
std::span<const Control> deviceDialogControls();
const Control& deviceDialog(std::string_view name);

// The columns of the dialog's list (ListView1).
struct Column {
    std::string_view title;
    int width;
};
std::span<const Column> deviceListColumns();

}  // namespace window::layout
