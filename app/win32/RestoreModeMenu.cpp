/*
 * Shows the updater's restore mode as a check mark in the Settings menu and switches it on
 * command. The mode lives in the updater alone; the mark is derived from it when the menu is built
 * and after each switch.
 */
#include "app/win32/RestoreModeMenu.h"

#include "platform/win32/WideText.h"
#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

namespace win32view {
namespace {

UINT checkMark(const update::Qv7Updater& updater)
{
    return updater.restoreMode == update::RestoreMode::Changed ? MF_CHECKED : MF_UNCHECKED;
}

}  // namespace

void appendRestoreModeMenu(HMENU bar, const update::Qv7Updater& updater)
{
    const HMENU settings = ::CreatePopupMenu();
    ::AppendMenuW(settings, MF_STRING | checkMark(updater), kRestoreChangedCommand,
                  platform::widen(session::kRestoreChangedItem).c_str());
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings), platform::widen(session::kSettingsMenu).c_str());
}

void toggleRestoreMode(HWND window, update::Qv7Updater& updater)
{
    // The mode changes first, because checkMark reads it back. MF_BYCOMMAND finds the item by its
    // identifier inside the submenu, so the bar's handle is enough.
    updater.restoreMode = updater.restoreMode == update::RestoreMode::Changed ? update::RestoreMode::All
                                                                                : update::RestoreMode::Changed;
    ::CheckMenuItem(::GetMenu(window), kRestoreChangedCommand, MF_BYCOMMAND | checkMark(updater));
}

}  // namespace win32view
