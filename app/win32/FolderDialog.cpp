/*
 * Shows the system's folder dialog and returns the chosen path as UTF-8. COM is set up first, the
 * dialog is configured and run inside an inner block, and COM is left only after that block. A
 * failure to create the dialog gives the same empty result as a cancel.
 */
#include "app/win32/FolderDialog.h"

#include "platform/win32/WideText.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace win32view {
namespace {

// Releases a COM interface at the end of the scope.
template <typename Interface>
struct Held {
    // Stays null when the call that should fill it fails; the destructor then releases nothing.
    Interface* p = nullptr;
    ~Held()
    {
        if (p) p->Release();
    }
};

}  // namespace

std::optional<std::string> chooseFolder(HWND owner, const std::string& title, const std::string& startFolder)
{
    const HRESULT apartment = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<std::string> chosen;
    {
        // This block ends before CoUninitialize, so the interfaces are released while COM is still
        // up on the thread.
        Held<IFileOpenDialog> dialog;
        if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                         reinterpret_cast<void**>(&dialog.p)))) {
            FILEOPENDIALOGOPTIONS options = 0;
            dialog.p->GetOptions(&options);
            dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
            dialog.p->SetTitle(platform::widen(title).c_str());
            std::wstring start = platform::widen(startFolder);
            // "C:\dir\" names the same folder as "C:\dir"; a drive keeps its "\".
            while (start.size() > 3 && (start.back() == L'\\' || start.back() == L'/')) start.pop_back();
            Held<IShellItem> folder;
            if (!start.empty() &&
                SUCCEEDED(::SHCreateItemFromParsingName(start.c_str(), nullptr, IID_IShellItem,
                                                        reinterpret_cast<void**>(&folder.p))))
                dialog.p->SetFolder(folder.p);
            Held<IShellItem> result;
            PWSTR path = nullptr;
            // Show returns a failure code when the user cancels, so the later calls are skipped
            // and `chosen` stays empty. The path string belongs to the caller, hence CoTaskMemFree
            // once it is converted.
            if (SUCCEEDED(dialog.p->Show(owner)) && SUCCEEDED(dialog.p->GetResult(&result.p)) &&
                SUCCEEDED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                chosen = platform::narrow(path);
                ::CoTaskMemFree(path);
            }
        }
    }
    // S_FALSE, for a thread already initialised, counts as success and needs its CoUninitialize
    // too; a thread with another apartment model gives a failure and must not be balanced.
    if (SUCCEEDED(apartment)) ::CoUninitialize();
    return chosen;
}

}  // namespace win32view
