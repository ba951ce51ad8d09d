// The binary interface of FTDI's D2XX library (FTD2XX.DLL on Windows,
// libftd2xx.so elsewhere), declared here for the few calls the FT_* table
// needs. Only what the library's public ABI fixes is used: a status is a
// 32-bit unsigned integer (0 = FT_OK), a handle is a pointer, counts and
// masks are 32-bit, and the calling convention is __stdcall on 32-bit Windows
// and the platform's default everywhere else.
//
// Event notification hands the library a system event to signal: on Windows
// an event object (a HANDLE), elsewhere the library's EVENT_HANDLE record, a
// condition variable with its mutex.
//
// Both sides use these declarations: the `d2xx` provider that loads such a
// library, and the virtual board's stand-in that exports them.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define QV7_D2XX_CALL __stdcall
#else
#define QV7_D2XX_CALL
#endif

namespace d2xx {

using Status = std::uint32_t;  // FT_STATUS
using Handle = void*;          // FT_HANDLE
using Dword = std::uint32_t;   // DWORD / ULONG

// FT_DEVICE_LIST_INFO_NODE as the library lays it out: its handle is a
// pointer, so the record is longer than the device layer's 100-byte copy on
// 64-bit systems.
struct DeviceListInfoNode {
    Dword Flags;
    Dword Type;
    Dword ID;
    Dword LocId;
    char SerialNumber[16];
    char Description[64];
    Handle ftHandle;
};

#if !defined(_WIN32)
// The library's EVENT_HANDLE: it locks eMutex, signals eCondVar and unlocks.
struct EventHandle {
    pthread_cond_t eCondVar;
    pthread_mutex_t eMutex;
    int iVar;
};
#endif

// Signatures of the exported functions, by their export names.
using FT_CreateDeviceInfoList = Status(QV7_D2XX_CALL*)(Dword* numDevs);
using FT_GetDeviceInfoList = Status(QV7_D2XX_CALL*)(DeviceListInfoNode* dest, Dword* numDevs);
using FT_OpenEx = Status(QV7_D2XX_CALL*)(void* arg, Dword flags, Handle* handle);
using FT_Close = Status(QV7_D2XX_CALL*)(Handle);
using FT_ResetDevice = Status(QV7_D2XX_CALL*)(Handle);
using FT_CyclePort = Status(QV7_D2XX_CALL*)(Handle);
using FT_SetBaudRate = Status(QV7_D2XX_CALL*)(Handle, Dword baud);
using FT_SetDataCharacteristics = Status(QV7_D2XX_CALL*)(Handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                         std::uint8_t parity);
using FT_SetFlowControl = Status(QV7_D2XX_CALL*)(Handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff);
using FT_SetTimeouts = Status(QV7_D2XX_CALL*)(Handle, Dword readMs, Dword writeMs);
using FT_SetLatencyTimer = Status(QV7_D2XX_CALL*)(Handle, std::uint8_t ms);
using FT_Read = Status(QV7_D2XX_CALL*)(Handle, void* buffer, Dword toRead, Dword* read);
using FT_Write = Status(QV7_D2XX_CALL*)(Handle, void* buffer, Dword toWrite, Dword* written);
using FT_Purge = Status(QV7_D2XX_CALL*)(Handle, Dword mask);
using FT_GetQueueStatus = Status(QV7_D2XX_CALL*)(Handle, Dword* rxBytes);
using FT_GetStatus = Status(QV7_D2XX_CALL*)(Handle, Dword* rxBytes, Dword* txBytes, Dword* eventWord);
using FT_GetModemStatus = Status(QV7_D2XX_CALL*)(Handle, Dword* status);
using FT_SetDtr = Status(QV7_D2XX_CALL*)(Handle);
using FT_ClrDtr = Status(QV7_D2XX_CALL*)(Handle);
using FT_SetRts = Status(QV7_D2XX_CALL*)(Handle);
using FT_ClrRts = Status(QV7_D2XX_CALL*)(Handle);
using FT_GetDeviceInfo = Status(QV7_D2XX_CALL*)(Handle, Dword* type, Dword* id, char* serial, char* description,
                                                void* reserved);
using FT_SetEventNotification = Status(QV7_D2XX_CALL*)(Handle, Dword mask, void* param);

// The virtual board's stand-in also names the serial port each of its boards
// shows to the system (a pseudo-terminal), which no FTDI library does. A
// library that exports these two gives the provider its port namespace:
//   QV7_GetPortName(n, buffer, size): port n's name, zero-terminated UTF-8;
//       FT_OK, or FT_DEVICE_NOT_FOUND when there is no port n;
//   QV7_ProbePort(n): 0 when port n can be opened exclusively now, else the
//       system's error code (busy while the library's own handle holds it).
using QV7_GetPortName = Status(QV7_D2XX_CALL*)(Dword n, char* buffer, Dword size);
using QV7_ProbePort = int(QV7_D2XX_CALL*)(Dword n);

}  // namespace d2xx
