// Checks of what the virtual board holds after an update with the demo
// release: its settings carried over, the release's images in their areas.
#pragma once

#include "UpdateBench.h"

#include "platform/Files.h"
#include "sim/Eeprom.h"

#include <gtest/gtest.h>

#include <set>

namespace scenario {

struct Settings {
    std::string userName;
    std::map<int, int> params;  // every EEPROM parameter
};

inline Settings settingsOf(sim::VirtualDevice& device)
{
    const auto state = device.state();
    Settings s{state.userName, {}};
    for (const int n : sim::eepromParamNumbers()) s.params[n] = state.param(n);
    return s;
}

// After an update with the demo release: the user name, organ 429..499,
// all presets and MIDI CCs came back; 410 is set by the configuration's
// parameter section; the other organ parameters are the release's.
inline void expectSettingsCarriedOver(const Settings& before, const Settings& now)
{
    EXPECT_EQ(now.userName, before.userName);
    for (const auto& [n, v] : before.params) {
        const bool carried = (n >= 429 && n <= 499) || n >= 1000;
        const int expected = n == 410 ? 64 : carried ? v : sim::releaseDefaultParam(n);
        EXPECT_EQ(now.params.at(n), expected) << "parameter " << n;
    }
}

// The settings an update with the demo release carries over: organ
// 429..499, all presets and MIDI CCs.
inline bool carriedOver(int n) { return (n >= 429 && n <= 499) || n >= 1000; }

// The board holds the release's value (what its .eep sets) for every
// setting carried over, except those in `differing`, which keep the used
// board's own (another value).
inline void holdReleaseValuesExcept(UpdateBench& b, const std::set<int>& differing)
{
    b.device().withBoard([&](sim::Board& board) {
        for (const int n : sim::eepromParamNumbers())
            if (carriedOver(n) && !differing.count(n))
                board.memory().eeprom.setParam(n, static_cast<std::int16_t>(sim::releaseDefaultParam(n)));
    });
}

// Every image of the release is in its area as the file has it; the last
// block's tail is whatever the transfer buffer held.
inline void expectReleaseImagesOnBoard(UpdateBench& b)
{
    struct Image {
        std::string file;
        int slot;  // -1: FPGA area
    };
    const std::vector<Image> images = {{sim::DemoRelease::fpgaFile, -1},    {"qv7_scancore2_v23.bin", 2},
                                       {"qv7_dsp_rev7.bin", 10},            {"qv7_taper1.bin", 11},
                                       {"qv7_taper2.bin", 12},              {"qv7_fir_coeff.bin", 15}};
    std::map<int, sim::Bytes> areas;
    b.device().withBoard([&](sim::Board& board) {
        areas[-1] = board.memory().fpga.contents();
        for (int s = 0; s < sim::kSlotCount; ++s) areas[s] = board.memory().slots[static_cast<std::size_t>(s)].contents();
    });
    for (const auto& image : images) {
        SCOPED_TRACE(image.file);
        const auto file = platform::readFileBytes((b.dir / image.file).string());
        const auto& area = areas[image.slot];
        EXPECT_EQ(area.size(), (file.size() + 127) / 128 * 128);
        ASSERT_GE(area.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), area.begin()));
    }
    for (const int untouched : {0, 1, 3, 8, 9}) EXPECT_TRUE(areas[untouched].empty()) << "slot " << untouched;
}

// A board brought back through its bootloader by an update: the release's
// firmware runs, the owner's settings (`before` the firmware was lost) and
// the release's images are on it, and the update ended "Operation succesfull.".
inline void expectBroughtBack(UpdateBench& b, const Settings& before)
{
    EXPECT_EQ(b.updater->controllerWrite, update::ControllerWrite::Written) << b.form.console.text();
    EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
    expectSettingsCarriedOver(before, settingsOf(b.device()));
    expectReleaseImagesOnBoard(b);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->text.rfind("Operation succesfull.", 0), 0u) << outcome->text;
}

}  // namespace scenario
