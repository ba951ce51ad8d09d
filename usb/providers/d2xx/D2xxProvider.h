// The `d2xx` provider: FTDI's own D2XX library, loaded at run time
// (FTD2XX.DLL on Windows, libftd2xx.so elsewhere), fills the FT_* table.
//
// Loading looks up every function the table needs; a missing library or a
// missing function makes the provider unavailable (ProviderUnavailable with
// a one-line reason). Only FT_CyclePort may be absent (FTDI's Linux library
// has none): it then answers FT_NOT_SUPPORTED.
//
// The table's handles are small numbers; the provider keeps the library's
// own handle for each. Texts go to and from the library as the chip's 8-bit
// bytes. FT_SetEventNotification gives the library a system event of its own
// (see EventBridge.h) and signals the device layer's EventObject from it.
//
// Port namespace (the COM port avrdude gets): the library's own when it
// exports QV7_GetPortName / QV7_ProbePort (the virtual board's stand-in),
// otherwise the system's, exactly as the serialport provider sees it
// ("COMn" on Windows, /dev/ttyUSBn on Linux).
//
// Thread-safe: the handle table is guarded by a mutex; the library's calls
// are made without it (the library guards its own state).
#pragma once

#include "usb/FTDIdll.h"

#include <memory>
#include <string>

namespace usb {

// The library's file name on this system: "FTD2XX.DLL" or "libftd2xx.so".
std::string defaultD2xxLibrary();

// Loads `library`: "" = defaultD2xxLibrary() from the system's libraries
// only (Windows: the system folder, where FTDI's driver installs it; never
// the program's, the release or the working folder); a path is loaded as
// given (the virtual board's stand-in, for tests). Throws ProviderUnavailable.
std::shared_ptr<FTDIdll> createD2xxProvider(const std::string& library = "");

// The environment variable that names a stand-in D2XX library by its path,
// for tests (session's provider table reads it; "" or unset = FTDI's own).
inline constexpr const char* kD2xxTestLibraryVariable = "QV7_TEST_D2XX_LIBRARY";

}  // namespace usb
