// The release folder chooser: the system's folder dialog (IFileOpenDialog,
// FOS_PICKFOLDERS) as wine draws it, over its owner, opening in the folder
// given (it lists that folder's folders); its answer is the folder chosen,
// or nothing for Cancel.
#include "DialogDriver.h"

#include "app/win32/FolderDialog.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dialogtest;

constexpr int kFileNameEdit = 1152;  // edt1, where a name is typed

// The folders the dialog lists (the explorer browser's list view).
std::vector<std::wstring> listedFolders(HWND dialog)
{
    std::vector<std::wstring> names;
    ::EnumChildWindows(
        dialog,
        [](HWND w, LPARAM data) -> BOOL {
            if (classOf(w) != WC_LISTVIEWW) return TRUE;
            auto* out = reinterpret_cast<std::vector<std::wstring>*>(data);
            const auto count = static_cast<int>(::SendMessageW(w, LVM_GETITEMCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) out->push_back(cell(w, i, 0));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&names));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Win32FolderDialog, OpensInTheGivenFolderAndAnswersTheChosenOne)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / (L"qv7 Ger\u00e4t folders " + std::to_wstring(::GetCurrentProcessId()));
    for (const wchar_t* name : {L"release 4.2", L"release 4.3"}) std::filesystem::create_directories(root / name);
    const std::string rootUtf8 = platform::narrow(root.wstring());

    OwnerWindow owner;
    const struct {
        const char* name;
        std::function<void(HWND)> act;
        std::optional<std::string> expected;
    } cases[] = {
        {"a folder's name typed, then Open",
         [](HWND d) {
             ::SetWindowTextW(::GetDlgItem(d, kFileNameEdit), L"release 4.3");
             click(d, IDOK);
         },
         platform::narrow((root / L"release 4.3").wstring())},
        {"Cancel", [](HWND d) { click(d, IDCANCEL); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND seenOwner = nullptr;
        std::vector<std::wstring> seenFolders;
        Script script;
        script.then([&] {
            const HWND dialog = findDialog(L"Choose the release folder");
            // The list fills a moment after the dialog shows.
            if (!dialog || listedFolders(dialog).size() < 2) return false;
            seenOwner = ::GetWindow(dialog, GW_OWNER);
            seenFolders = listedFolders(dialog);
            c.act(dialog);
            return true;
        });
        // AppDir's form: with a trailing separator.
        const auto chosen = win32view::chooseFolder(owner.get(), "Choose the release folder", rootUtf8 + "\\");
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(seenOwner, owner.get());
        EXPECT_EQ(seenFolders, (std::vector<std::wstring>{L"release 4.2", L"release 4.3"}));
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
