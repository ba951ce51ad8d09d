// form::Prompts for the Win32 window: the system's message boxes
// (MessageBoxW) for the boxes and the error box of a runtime error,
// Tdeviceselectbox for the device choice, GetOpenFileNameW for choosing a
// configuration file, and CloseQuestion for the question of a close during
// an action, which stays open without a loop of its own so that the action
// it interrupts keeps running. Window thread only.
//
// Titles come from window::boxTitle; texts arrive as UTF-8 with lines
// separated by CR and are shown with CR LF.
#pragma once

#include "form/Prompts.h"

#include <windows.h>

#include <string>

class Win32Prompts final : public form::Prompts {
public:
    // The window that owns the boxes and dialogs (none: they have no owner).
    void setOwner(HWND owner) { owner_ = owner; }
    HWND owner() const { return owner_; }

    form::BoxAnswer messageBox(form::BoxKind kind, form::BoxButtons buttons, const std::string& text) override;
    std::optional<int> selectDevice(const std::vector<form::DeviceRow>& rows) override;
    std::optional<std::string> openFile(const form::OpenFileRequest& request) override;
    void errorBox(const std::string& message) override;
    void confirmCloseDuringAction(const std::string& question, std::function<void(bool endIt)> answer) override;
    void askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool stopIt)> answer) override;
    void updateCloseQuestion(const std::string& text) override;
    void withdrawCloseQuestion() override;

private:
    HWND owner_ = nullptr;
    HWND closeQuestion_ = nullptr;  // the close question last opened (may be gone)
};

// "Config INI file|qv7_flash*.ini" as GetOpenFileNameW's filter: pairs of
// description and patterns, each ended by a NUL, the whole ended by one more.
std::wstring win32FileFilter(const std::string& filter);

// Lines separated by CR (or LF, or CR LF) joined with CR LF for a box.
std::wstring win32BoxText(const std::string& text);
