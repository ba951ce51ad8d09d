// qv7-installer-pages.exe: goes through a running qv7flash-setup.exe's pages
// as a user would, from outside, for scripts/windows-installer-test.sh:
//
//   qv7-installer-pages SCREENSHOT_DIR
//
// Welcome (its text names where a release goes) > Next; the directory page
// proposes C:\QV7Flash and says not to choose a folder with blanks; a folder
// with a blank is refused with a message box and the page stays; back to
// C:\QV7Flash > Next; the Finish page offers "Run QV7 Flash", which is
// unticked before Finish (the test starts the window itself). Saves a
// screenshot of each page and of the refusal. Exit status 0 when every page
// was as described, 1 otherwise (the reason on standard output), 2 for a
// wrong command line.
#include "Screenshot.h"

#include "ForeignWindow.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr int kNext = 1;  // NSIS: Next, Install and Finish share the button

// A visible descendant of `parent` that `match` accepts, or null.
HWND findChild(HWND parent, const std::function<bool(HWND)>& match)
{
    struct Search {
        const std::function<bool(HWND)>* match;
        HWND found;
    } search{&match, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::IsWindowVisible(w) && (*s->match)(w)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Any visible text of `window`'s descendants holds `needle`.
bool shows(HWND window, const std::wstring& needle)
{
    return findChild(window, [&](HWND w) { return textOf(w).find(needle) != std::wstring::npos; }) != nullptr;
}

// A visible top-level dialog whose descendants show `needle`.
HWND topLevelShowing(const std::wstring& needle)
{
    struct Search {
        const std::wstring* needle;
        HWND found;
    } search{&needle, nullptr};
    ::EnumWindows(
        [](HWND w, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::IsWindowVisible(w) && classOf(w) == L"#32770" && shows(w, *s->needle)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits up to 60 s for `ready` to answer a window.
HWND waitFor(const std::function<HWND()>& ready)
{
    for (int i = 0; i < 600; ++i) {
        if (const HWND w = ready()) return w;
        ::Sleep(100);
    }
    return nullptr;
}

void clickButton(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

HWND editShowingAPath(HWND setup)
{
    return findChild(setup, [](HWND w) {
        return _wcsicmp(classOf(w).c_str(), L"Edit") == 0 && textOf(w).find(L":\\") != std::wstring::npos;
    });
}

int failed(const char* why)
{
    std::printf("installer pages: %s\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv7-installer-pages SCREENSHOT_DIR\n");
        return 2;
    }
    const std::string shots = std::string(argv[1]) + "/";
    const auto shoot = [&](HWND w, const char* name) {
        ::Sleep(300);  // painted
        win32test::saveScreenshot(w, shots + name);
    };

    // Welcome.
    const HWND setup = waitFor([] { return topLevelShowing(L"into the release folder C:\\"); });
    if (!setup) return failed("no Welcome page naming the release folder");
    if (!shows(setup, L"\\Documents\\QV7Flash")) return failed("the Welcome page names another release folder");
    shoot(setup, "installer-1-welcome.png");
    clickButton(::GetDlgItem(setup, kNext));

    // The directory page.
    HWND edit = waitFor([&] { return editShowingAPath(setup); });
    if (!edit) return failed("no directory page");
    if (textOf(edit) != L"C:\\QV7Flash") return failed("the proposed folder is not C:\\QV7Flash");
    if (!shows(setup, L"no blanks")) return failed("the directory page does not say to choose a folder without blanks");
    shoot(setup, "installer-2-directory.png");

    // A folder with a blank: refused, the page stays.
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\Program Files\\QV7 Flash"));
    clickButton(::GetDlgItem(setup, kNext));
    const HWND refusal = waitFor([] { return topLevelShowing(L"has a blank in its path"); });
    if (!refusal) return failed("a folder with a blank was not refused");
    shoot(refusal, "installer-3-blank-refused.png");
    clickButton(::GetDlgItem(refusal, IDOK));
    ::Sleep(500);
    edit = editShowingAPath(setup);
    if (!edit) return failed("the directory page went after the refusal");

    // The default folder; Install runs; the Finish page.
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\QV7Flash"));
    clickButton(::GetDlgItem(setup, kNext));
    const HWND run = waitFor([&] {
        return findChild(setup, [](HWND w) { return textOf(w) == L"Run QV7 Flash"; });
    });
    if (!run) return failed("no Finish page with \"Run QV7 Flash\"");
    if (!shows(setup, L"Unpack a firmware release into the release folder C:\\") ||
        !shows(setup, L"\\Documents\\QV7Flash"))
        return failed("the Finish page does not name the release folder");
    shoot(setup, "installer-4-finish.png");
    if (::SendMessageW(run, BM_GETCHECK, 0, 0) == BST_CHECKED) clickButton(run);
    ::Sleep(300);
    clickButton(::GetDlgItem(setup, kNext));

    DWORD processId = 0;
    ::GetWindowThreadProcessId(setup, &processId);
    if (const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId)) {
        const bool ended = ::WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
        ::CloseHandle(process);
        if (!ended) return failed("the installer did not end after Finish");
    }
    return 0;
}
