// A minimal host for the virtual board's tests: opens the first device at
// 57600 8N1 and talks to it through the FT_* calls on a simulated clock,
// polling the receive queue in 1 ms steps as the updater does.
#pragma once

#include "sim/VirtualProvider.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

struct SimHost {
    explicit SimHost(const std::string& knobs = "", bool serialPorts = false)
        : provider(std::make_shared<sim::VirtualProvider>(clock, knobs, serialPorts))
    {
    }

    sim::VirtualDevice& board() { return provider->device(0); }

    void open(std::uint32_t baud = 57600)
    {
        std::uint32_t count = 0;
        ASSERT_EQ(provider->FT_CreateDeviceInfoList(&count), usb::FT_OK);
        ASSERT_GE(count, 1u);
        ASSERT_EQ(provider->FT_OpenEx(board().identity().serial, usb::FT_OPEN_BY_SERIAL_NUMBER, &handle), usb::FT_OK);
        ASSERT_EQ(provider->FT_SetBaudRate(handle, baud), usb::FT_OK);
        ASSERT_EQ(provider->FT_SetDataCharacteristics(handle, 8, 0, 0), usb::FT_OK);
    }

    void close() { provider->FT_Close(handle); }

    void write(const Bytes& bytes)
    {
        std::uint32_t written = 0;
        ASSERT_EQ(provider->FT_Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written),
                  usb::FT_OK);
    }
    void writeText(const std::string& text) { write(Bytes(text.begin(), text.end())); }

    std::uint32_t queued()
    {
        std::uint32_t rx = 0;
        EXPECT_EQ(provider->FT_GetQueueStatus(handle, &rx), usb::FT_OK);
        return rx;
    }

    // One byte within `limitMs`, or -1.
    int readByte(int limitMs = 500)
    {
        const auto deadline = clock.now() + platform::Millis{limitMs};
        while (clock.now() <= deadline) {
            if (queued() > 0) {
                std::uint8_t b = 0;
                std::uint32_t got = 0;
                provider->FT_Read(handle, &b, 1, &got);
                if (got == 1) return b;
            }
            clock.sleepFor(platform::Millis{1});
        }
        return -1;
    }

    // A reply line without its CR, or "-9999" when none ended within `limitMs`.
    std::string readLine(int limitMs = 1000)
    {
        const auto deadline = clock.now() + platform::Millis{limitMs};
        std::string line;
        while (clock.now() <= deadline) {
            const int b = readByte(static_cast<int>((deadline - clock.now()).count()));
            if (b < 0) break;
            if (b == '\r') return line;
            line += static_cast<char>(b);
        }
        return "-9999";
    }

    void purge() { provider->FT_Purge(handle, usb::FT_PURGE_RX); }

    // What the board answers to an accepted write echoed as `echo`, in the
    // wording its ack knob sets ("DFS=0 [OK]", "DFS=0 OK", "DFS=0", ...).
    std::string acked(const std::string& echo)
    {
        std::string suffix;
        board().withBoard([&](sim::Board& b) { suffix = b.knobs().ackSuffix; });
        return echo + suffix;
    }

    std::string command(const std::string& line, int limitMs = 1000)
    {
        purge();
        writeText(line + "\r");
        return readLine(limitMs);
    }

    static Bytes frame(int k, const Bytes& data128)
    {
        Bytes f;
        f.reserve(3 + data128.size() + 1);
        f = {SOH, static_cast<std::uint8_t>(k & 0xFF), static_cast<std::uint8_t>(255 - (k & 0xFF))};
        unsigned sum = 0;
        for (std::uint8_t b : data128) sum += b;
        f.insert(f.end(), data128.begin(), data128.end());
        f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        return f;
    }

    // Block k of `image` (zero padded), answered byte or -1.
    int sendBlock(const Bytes& image, int k)
    {
        Bytes data(128, 0);
        for (std::size_t i = 0; i < 128 && k * 128u + i < image.size(); ++i) data[i] = image[k * 128u + i];
        purge();
        write(frame(k, data));
        return readByte();
    }

    // Erase + receive command + every block + EOT, as the updater does it.
    // Answers the "DFX [<k> blocks]" line.
    std::string upload(int slot, const Bytes& image)
    {
        EXPECT_EQ(command("DFS=0!"), acked("DFS=0"));
        const std::string target = slot < 0 ? "DFE 2=0" : "DFE 1=" + std::to_string(slot);
        EXPECT_EQ(command(target + "!", 8000), target + " [erased]");
        const std::string rx = slot < 0 ? "DFX 0=0" : "DFX 1=" + std::to_string(slot);
        EXPECT_EQ(command(rx + "!"), rx + " [ready]");
        const int blocks = image.empty() ? 1 : static_cast<int>((image.size() + 127) / 128);
        for (int k = 0; k < blocks; ++k) EXPECT_EQ(sendBlock(image, k), ACK) << "block " << k;
        write({EOT});
        EXPECT_EQ(readByte(), ACK);
        return readLine(2000);
    }

    platform::SimulatedClock clock;
    std::shared_ptr<sim::VirtualProvider> provider;
    usb::FT_HANDLE handle = 0;
};

}  // namespace simtest
