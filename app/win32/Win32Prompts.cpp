#include "app/win32/Win32Prompts.h"

#include "app/win32/CloseQuestion.h"
#include "app/win32/deviceselect.h"
#include "platform/TextCodec.h"
#include "platform/win32/WideText.h"
#include "app/common/WindowRules.h"

#include <cderr.h>
#include <commdlg.h>

#include <string_view>
#include <vector>

namespace {

std::wstring widen(std::string_view utf8) { return platform::widen(utf8); }

UINT iconFor(form::BoxKind kind)
{
    switch (kind) {
    case form::BoxKind::Information: return MB_ICONINFORMATION;
    case form::BoxKind::Warning: return MB_ICONWARNING;
    case form::BoxKind::Error: return MB_ICONERROR;
    case form::BoxKind::Plain: break;
    }
    return 0;
}

// Keeps empty parts: "a||b" gives "a", "" and "b", and an empty text gives one empty part, so the
// result always has a first element. The parts are views into the caller's text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    // A blank text ends here: substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Room for a path beyond MAX_PATH (long paths), NUL included.
constexpr std::size_t kPathBufferChars = 32768;

}  // namespace

// "A| *.ini ; ;*.txt" becomes A, NUL, *.ini;*.txt, NUL, NUL: blanks around patterns go and empty
// patterns are skipped. The result holds NULs inside, so its length is size(), not that of the C
// string.
std::wstring win32FileFilter(const std::string& filter)
{
    const auto parts = split(filter, '|');
    std::wstring out;
    // Stepping in pairs drops a last description that has no partner: of the three parts of
    // "A|*.a|B", B is left out.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const auto pattern : split(parts[i + 1], ';')) {
            const auto p = trimmed(pattern);
            if (p.empty()) continue;
            if (!patterns.empty()) patterns += ';';
            patterns += p;
        }
        // A description without patterns filters nothing: left out.
        if (patterns.empty()) continue;
        out += widen(trimmed(parts[i]));
        out += L'\0';
        out += widen(patterns);
        out += L'\0';
    }
    // An empty result stays empty, which openFile turns into no filter at all.
    if (!out.empty()) out += L'\0';
    return out;
}

std::wstring win32BoxText(const std::string& text)
{
    std::wstring out;
    bool first = true;
    for (const auto& line : platform::splitLines(text)) {
        if (!first) out += L"\r\n";
        out += widen(line);
        first = false;
    }
    return out;
}

form::BoxAnswer Win32Prompts::messageBox(form::BoxKind kind, form::BoxButtons buttons, const std::string& text)
{
    const UINT type = (buttons == form::BoxButtons::OkCancel ? MB_OKCANCEL : MB_OK) | MB_DEFBUTTON1 | iconFor(kind);
    const int answer =
        ::MessageBoxW(owner_, win32BoxText(text).c_str(), widen(window::boxTitle(kind)).c_str(), type);
    // A box that could not be shown answers 0, which counts as Cancel.
    return answer == IDOK ? form::BoxAnswer::Ok : form::BoxAnswer::Cancel;
}

std::optional<int> Win32Prompts::selectDevice(const std::vector<form::DeviceRow>& rows)
{
    return Tdeviceselectbox::choose(owner_, rows);
}

std::optional<std::string> Win32Prompts::openFile(const form::OpenFileRequest& request)
{
    // The dialog structure holds only pointers into these strings, so they are named locals that
    // live through both calls below.
    const std::wstring filter = win32FileFilter(request.filter);
    const std::wstring initialDir = widen(request.initialDir);
    const std::wstring title = widen(request.title);
    const std::wstring proposed = widen(request.fileName);

    std::wstring path(kPathBufferChars, L'\0');
    // A proposed name too long for the buffer is not proposed.
    if (proposed.size() < path.size()) path.replace(0, proposed.size(), proposed);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner_;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER | OFN_ENABLESIZING |
                   OFN_NOCHANGEDIR;

    BOOL chosen = ::GetOpenFileNameW(&dialog);
    // Cancel and failure both answer 0; only the extended error tells them apart, so a plain
    // Cancel does not ask twice.
    if (!chosen && ::CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        // The dialog refuses to open on a proposed name it cannot parse:
        // ask again in the initial folder without one.
        path.assign(kPathBufferChars, L'\0');
        // The structure can be used again as it is: refilling path at the same length keeps its
        // buffer, and lpstrFile still points to it.
        chosen = ::GetOpenFileNameW(&dialog);
    }
    if (!chosen) return std::nullopt;
    // c_str() ends the text at the first NUL; the string itself is still 32768 characters long.
    return platform::narrow(path.c_str());
}

void Win32Prompts::errorBox(const std::string& message)
{
    ::MessageBoxW(owner_, win32BoxText(message).c_str(), widen(window::kProgramTitle).c_str(), MB_OK | MB_ICONERROR);
}

void Win32Prompts::confirmCloseDuringAction(const std::string& question, std::function<void(bool endIt)> answer)
{
    askToStopDuringAction(form::StopQuestion{question, "OK", "Cancel"}, std::move(answer));
}

void Win32Prompts::askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool stopIt)> answer)
{
    // Without the box there is nobody to agree: the action goes on and the
    // window stays, as after Cancel.
    closeQuestion_ = closequestion::open(owner_, question, answer);
    if (!closeQuestion_) answer(false);
}

void Win32Prompts::updateCloseQuestion(const std::string& text)
{
    if (closeQuestion_ && ::IsWindow(closeQuestion_)) closequestion::update(closeQuestion_, text);
}

void Win32Prompts::withdrawCloseQuestion()
{
    const HWND box = closeQuestion_;
    // Cleared before the send, which runs the box's handler at once: a second withdrawal from
    // inside it finds nothing to do.
    closeQuestion_ = nullptr;
    if (box && ::IsWindow(box)) ::SendMessageW(box, closequestion::kWithdraw, 0, 0);
}
