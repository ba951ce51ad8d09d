// The Win32 window's prompts, the real ones: a timer on this thread finds
// each box while its modal call runs and answers it with window messages.
// Message boxes, the error box and the open dialog, and the texts they are
// given.
#include "DialogDriver.h"

#include "app/win32/Win32Prompts.h"
#include "platform/win32/WideText.h"

#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace dialogtest;

// ---- text conversions ------------------------------------------------------

TEST(Win32FileFilter, PairsOfDescriptionAndPatternsEachEndedByNul)
{
    // Each expected string carries the s suffix because its length must include the embedded NULs;
    // built from a plain pointer it would end at the first one. A non-empty result ends in two
    // NULs, one closing the last pattern list and one closing the whole list, while an empty
    // filter gives an empty string with no terminator. Blanks around the parts and a trailing
    // semicolon go, so "Images | *.bin ; *.hex;" becomes "Images" and "*.bin;*.hex".
    const struct {
        std::string filter;
        std::wstring expected;
    } cases[] = {
        {"Config INI file|qv7_flash*.ini", L"Config INI file\0qv7_flash*.ini\0\0"s},
        {"INI|*.ini|All files|*.*", L"INI\0*.ini\0All files\0*.*\0\0"s},
        {"Images | *.bin ; *.hex;", L"Images\0*.bin;*.hex\0\0"s},
        // A description without patterns filters nothing.
        {"INI|*.ini|Dangling", L"INI\0*.ini\0\0"s},
        {"Empty| ; |INI|*.ini", L"INI\0*.ini\0\0"s},
        {"", L""},
        {"Gerät-Datei|qv7_ä*.ini", L"Ger\u00e4t-Datei\0qv7_\u00e4*.ini\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(win32FileFilter(c.filter), c.expected) << c.filter;
}

TEST(Win32BoxText, LinesJoinedWithCrLf)
{
    // CR, LF and the pair CR LF each count as one break, so "one\r\ntwo" must not gain an empty
    // line while "one\r\rthree" keeps its one. A break at the very end is dropped instead of
    // leaving a blank last line.
    const struct {
        std::string text;
        std::wstring expected;
    } cases[] = {
        {"one\rtwo", L"one\r\ntwo"},
        {"one\ntwo", L"one\r\ntwo"},
        {"one\r\ntwo", L"one\r\ntwo"},
        {"one\r\rthree", L"one\r\n\r\nthree"},
        {"last break\r", L"last break"},
        {"", L""},
        {"Übertragung\rfertig", L"\u00dcbertragung\r\nfertig"},
    };
    for (const auto& c : cases) EXPECT_EQ(win32BoxText(c.text), c.expected) << c.text;
}

// ---- message boxes ---------------------------------------------------------

struct BoxSeen {
    std::wstring text;
    HWND owner = nullptr;
    // True only for a Cancel button that is visible; one that exists but is hidden counts as
    // absent.
    bool hasCancel = false;
    int defaultId = 0;
    HICON icon = nullptr;
};

// The icon the box shows, or null: the STATIC with SS_ICON, if visible.
HICON iconOf(HWND box)
{
    HICON icon = nullptr;
    // Walks the direct children in sibling order; if several icon controls were visible, the last
    // would win.
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // The comparison is case-sensitive, so both spellings of the class name are accepted.
        if (classOf(child) == L"Static" || classOf(child) == L"STATIC") {
            // SS_ICON is a value within the type bits, not a flag of its own: it is 3, and
            // SS_CENTER is 1 and SS_RIGHT 2. The style is therefore masked and compared as a
            // whole; a plain bit test would also match text controls.
            if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && ::IsWindowVisible(child))
                icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
        }
    }
    return icon;
}

// The box's text: the static control of id 0xFFFF in the system's boxes.
BoxSeen look(HWND box)
{
    // Everything is copied out while the box is open, since its controls can't be asked once it
    // has been answered. Callers must therefore call this before they click.
    BoxSeen seen;
    seen.text = itemText(box, 0xFFFF);
    seen.owner = ::GetWindow(box, GW_OWNER);
    const HWND cancel = ::GetDlgItem(box, IDCANCEL);
    seen.hasCancel = cancel && ::IsWindowVisible(cancel);
    seen.defaultId = defaultButton(box);
    seen.icon = iconOf(box);
    return seen;
}

TEST(Win32MessageBox, TitleIconButtonsAndAnswerFollowTheKind)
{
    using form::BoxAnswer;
    using form::BoxButtons;
    using form::BoxKind;
    const struct {
        BoxKind kind;
        BoxButtons buttons;
        const wchar_t* title;
        LPCWSTR icon;  // null: no icon
        int press;
        BoxAnswer expected;
    } cases[] = {
        {BoxKind::Information, BoxButtons::Ok, L"QV7 Flash", IDI_INFORMATION, IDOK, BoxAnswer::Ok},
        {BoxKind::Warning, BoxButtons::OkCancel, L"QV7 Flash", IDI_WARNING, IDOK, BoxAnswer::Ok},
        {BoxKind::Warning, BoxButtons::OkCancel, L"QV7 Flash", IDI_WARNING, IDCANCEL, BoxAnswer::Cancel},
        {BoxKind::Error, BoxButtons::Ok, L"QV7 Flash", IDI_ERROR, IDOK, BoxAnswer::Ok},
        {BoxKind::Plain, BoxButtons::OkCancel, L"QV7 Flash", nullptr, IDCANCEL, BoxAnswer::Cancel},
    };
    // Declared before the prompts, so the owner window outlives the object that holds its handle.
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << static_cast<int>(c.kind) << ", press " << c.press);
        BoxSeen seen;
        Script script;
        // The script has to be in place before messageBox is called, because that call returns
        // only after the box has been answered. The callback runs inside it, which is why
        // capturing the locals by reference is sound.
        script.onDialog(c.title, [&](HWND box) {
            seen = look(box);
            click(box, c.press);
        });
        const auto answer = prompts.messageBox(c.kind, c.buttons, "Update finished.\rPower the board off and on.");
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.text, L"Update finished.\r\nPower the board off and on.");
        EXPECT_EQ(seen.owner, owner.get());
        EXPECT_EQ(seen.hasCancel, c.buttons == BoxButtons::OkCancel);
        // OK is the default in both button sets, so Enter accepts an OK/Cancel box too.
        EXPECT_EQ(seen.defaultId, IDOK);
        // LoadIconW with a null instance gives the shared system icon, the same handle at each
        // call, so comparing handles is enough to identify the picture.
        if (c.icon)
            EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, c.icon));
        else
            EXPECT_EQ(seen.icon, nullptr);
    }
}

TEST(Win32MessageBox, ClosingAnOkCancelBoxIsCancel)
{
    Win32Prompts prompts;
    Script script;
    // Posted rather than sent, so the callback returns first and the box closes later from its own
    // message loop. No owner is set here, so this also covers a box without one.
    script.onDialog(L"QV7 Flash", [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); });
    EXPECT_EQ(prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel, "Go on?"),
              form::BoxAnswer::Cancel);
    EXPECT_TRUE(script.finished());
}

TEST(Win32MessageBox, ErrorBoxHasTheProgramTitleAndTheErrorIcon)
{
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    BoxSeen seen;
    Script script;
    // errorBox gives no answer to check, so the test rests on what is read from the box before the
    // click.
    script.onDialog(L"QV7 Flash", [&](HWND box) {
        seen = look(box);
        click(box, IDOK);
    });
    prompts.errorBox("The board did not answer.\nCheck the cable.");
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(seen.text, L"The board did not answer.\r\nCheck the cable.");
    EXPECT_EQ(seen.owner, owner.get());
    EXPECT_FALSE(seen.hasCancel);
    EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, IDI_ERROR));
}

// ---- the open dialog ---------------------------------------------------------

// A folder with configuration files and others, its name beyond ASCII.
class OpenDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  (L"qv7 Ger\u00e4t " + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        // Just the first two match qv7_flash*.ini: other.ini fails on the prefix and
        // qv7_flash_c.txt on the extension. The listing check below relies on this.
        for (const wchar_t* name : {L"qv7_flash_a.ini", L"qv7_flash_b.ini", L"other.ini", L"qv7_flash_c.txt"}) {
            std::FILE* file = ::_wfopen((folder_ / name).c_str(), L"w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string utf8(const std::filesystem::path& path) const { return platform::narrow(path.wstring()); }

    form::OpenFileRequest request() const
    {
        // In order: the filter, the start folder with its trailing backslash, the proposed file as
        // a full path, and the title. The title must stay equal to the one the script waits for,
        // or the dialog won't be found.
        return {"Config INI file|qv7_flash*.ini", utf8(folder_) + "\\", utf8(folder_ / L"qv7_flash_a.ini"),
                "Open Configuration file (INI):"};
    }

    std::filesystem::path folder_;
};

// The files the dialog lists (wine's shell view: a list view in the
// dialog's SHELLDLL_DefView, lst2).
std::vector<std::wstring> listedFiles(HWND dialog)
{
    // The list view isn't a direct child of the dialog: lst2 is the shell view, and the list sits
    // inside it. Without a list view the count is 0 and the result is empty, which fails the
    // caller's comparison.
    const HWND view = ::FindWindowExW(::GetDlgItem(dialog, lst2), nullptr, WC_LISTVIEWW, nullptr);
    std::vector<std::wstring> names;
    const auto count = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) names.push_back(cell(view, i, 0));
    return names;
}

TEST_F(OpenDialogTest, ShowsTheRequestAndAnswersTheChosenFile)
{
    using Act = std::function<void(HWND)>;
    // Each act must end the dialog, as openFile is blocked until then. An expected value of
    // nullopt stands for a cancelled dialog. The second case digs for the edit field through two
    // nested controls that share the id cmb13, the outer combo box and the one inside it.
    const struct {
        const char* name;
        Act act;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"the proposed file", [](HWND d) { click(d, IDOK); }, folder_ / L"qv7_flash_a.ini"},
        {"another file",
         [](HWND d) {
             ::SetWindowTextW(::FindWindowExW(::GetDlgItem(::GetDlgItem(d, cmb13), cmb13), nullptr, L"Edit", nullptr),
                              L"qv7_flash_b.ini");
             // Just the bare name was typed, yet the full path is expected, so this also checks
             // that the name is resolved against the folder on show.
             click(d, IDOK);
         },
         folder_ / L"qv7_flash_b.ini"},
        {"Cancel", [](HWND d) { click(d, IDCANCEL); }, std::nullopt},
    };
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct {
            std::wstring fileName, folder, type;
            // Starts as true so that the check for a hidden box fails if the callback never ran.
            bool readOnlyShown = true;
            std::vector<std::wstring> files;
            HWND owner = nullptr;
        } seen;
        Script script;
        script.onDialog(L"Open Configuration file (INI):", [&](HWND d) {
            seen.fileName = itemText(d, cmb13);
            seen.folder = itemText(d, cmb2);
            seen.type = itemText(d, cmb1);
            // A missing check box gives a null handle, which counts as not visible, so hidden and
            // absent both pass.
            seen.readOnlyShown = ::IsWindowVisible(::GetDlgItem(d, chx1));
            seen.files = listedFiles(d);
            seen.owner = ::GetWindow(d, GW_OWNER);
            // Comes last, because it closes the dialog the lines above read from.
            c.act(d);
        });
        const auto chosen = prompts.openFile(request());
        EXPECT_TRUE(script.finished());
        if (c.expected)
            EXPECT_EQ(chosen, utf8(*c.expected));
        else
            EXPECT_EQ(chosen, std::nullopt);
        // These hold for each case, as they were read before the act changed anything. The
        // proposed full path shows as its file name alone, the folder as its last component, and
        // the type as the description without its patterns.
        EXPECT_EQ(seen.fileName, L"qv7_flash_a.ini");
        EXPECT_EQ(seen.folder, folder_.filename().wstring());
        EXPECT_EQ(seen.type, L"Config INI file");
        EXPECT_FALSE(seen.readOnlyShown);
        // Compares order as well as content, so the dialog must list the two files by name.
        EXPECT_EQ(seen.files, (std::vector<std::wstring>{L"qv7_flash_a.ini", L"qv7_flash_b.ini"}));
        EXPECT_EQ(seen.owner, owner.get());
    }
}

}  // namespace
