// The Update with each release variant of the shared table, against the
// virtual board: the release check lets it through (its warnings on the
// console), the update finishes without a severe error, and the board
// receives the parameter section's lines exactly as the configuration has
// them, with "!" appended. The controller's files are played by
// ReleaseProgrammer; what the real avrdude makes of the HEX forms is tested
// in tests/integration/AvrdudeTest.cpp.
#include "BoardChecks.h"

#include "tests/support/ReleaseVariants.h"

#include <gtest/gtest.h>

namespace scenario {
namespace {

// The lines with "=" the board received after the images' "DFS=1!" and
// before "SFX 1=9!", without the write enables: the parameter section's.
std::vector<std::string> sectionLines(sim::VirtualDevice& device)
{
    std::vector<std::string> lines;
    for (const auto& e : device.transcript()) {
        if (e.kind != sim::TranscriptEntry::Kind::Line) continue;
        if (e.text == "DFS=1!") {
            lines.clear();
            continue;
        }
        if (e.text == "SFX 1=9!") break;
        if (e.text.find('=') == std::string::npos || e.text == "wen=1" || e.text == "wen=1!") continue;
        lines.push_back(e.text);
    }
    return lines;
}

// The variant's expected lines, "N=<saved>" replaced by N and its value
// before the update.
std::vector<std::string> expectedLines(const std::vector<std::string>& sent, const Settings& before)
{
    std::vector<std::string> out;
    for (const std::string& line : sent) {
        const auto at = line.find("=<saved>");
        if (at == std::string::npos) {
            out.push_back(line);
            continue;
        }
        const int n = std::stoi(line.substr(0, at));
        out.push_back(line.substr(0, at) + "=" + std::to_string(before.params.at(n)) + "!");
    }
    return out;
}

// The file named in avrdude's "-U memory:w:<file>:i" argument.
std::string avrdudeFile(const std::vector<std::string>& arguments, const std::string& memory)
{
    const std::string prefix = memory + ":w:";
    for (const auto& a : arguments)
        if (a.rfind(prefix, 0) == 0 && a.size() > prefix.size() + 2)
            return a.substr(prefix.size(), a.size() - prefix.size() - 2);
    return {};
}

TEST(ReleaseVariantScenario, EachVariantIsUpdatedAsWritten)
{
    for (const auto& v : testsupport::releaseVariants()) {
        SCOPED_TRACE(v.name);
        UpdateBench b;
        v.change(b.dir);
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        EXPECT_EQ(b.form.updateEnabled.get(), true);
        EXPECT_EQ(b.consoleHas("##### Warning: Release check warnings; Update goes ahead with them:"),
                  !v.warnings.empty());
        const Settings before = settingsOf(b.device());
        b.device().clearTranscript();
        b.update();

        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        EXPECT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
        EXPECT_TRUE(b.tally.lastIsMinor()) << b.form.console.text();
        const auto* outcome = b.outcomeBox();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->text.substr(0, outcome->text.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.");
        EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);

        EXPECT_EQ(sectionLines(b.device()), expectedLines(v.sent, before));
        // The console shows each write as the configuration has it (the
        // virtual board drops a tab from the command it assembles, as it
        // drops every control byte).
        for (const std::string& line : v.sent) {
            if (line.find("=<saved>") != std::string::npos) continue;
            EXPECT_TRUE(std::any_of(b.console().begin(), b.console().end(), [&](std::string l) {
                l.erase(std::remove(l.begin(), l.end(), '\t'), l.end());
                return l.rfind(line.substr(0, line.size() - 1) + " [updated] ", 0) == 0;
            })) << line;
        }
        for (const std::string& line : v.received) {
            const auto lines = b.received(line);
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        // Each warning of the check is on the Update's console.
        for (const std::string& words : v.warnings)
            EXPECT_TRUE(std::any_of(b.console().begin(), b.console().end(), [&](const std::string& l) {
                return l.rfind("##### Warning: ", 0) == 0 && l.find(words) != std::string::npos;
            })) << words;

        // avrdude was given the controller's files as the release has them,
        // a byte-order mark taken off in a copy that is gone afterwards.
        ASSERT_NE(b.programmer, nullptr);
        EXPECT_EQ(b.programmer->runs, 1);
        const std::string& hexName = b.updater->settings.avr_filename;
        for (const auto& [memory, releaseFile] :
             {std::pair<std::string, std::string>{"flash", b.updater->releaseFilePath(hexName)},
              {"eeprom", b.updater->releaseFilePath(release::eepromFileFor(hexName))}}) {
            const std::string file = avrdudeFile(b.programmer->arguments, memory);
            std::string bytes = testsupport::readAll(releaseFile);
            if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
                bytes.erase(0, 3);
                EXPECT_NE(file, releaseFile) << memory;
                EXPECT_FALSE(fs::exists(file)) << memory << ": the copy is left behind: " << file;
            } else {
                EXPECT_EQ(file, releaseFile) << memory;
            }
            EXPECT_EQ(b.programmer->inputs[memory], bytes) << memory << ": " << file;
        }
        // Images from subfolders are in their areas as the files have them.
        std::map<int, sim::Bytes> areas;
        b.device().withBoard([&](sim::Board& board) {
            areas[-1] = board.memory().fpga.contents();
            for (int s = 0; s < sim::kSlotCount; ++s)
                areas[s] = board.memory().slots[static_cast<std::size_t>(s)].contents();
        });
        for (const auto& [slot, file] : v.images) {
            const auto bytes = platform::readFileBytes((b.dir / file).string());
            const auto& area = areas[slot];
            ASSERT_GE(area.size(), bytes.size()) << file;
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), area.begin())) << file;
        }
    }
}

}  // namespace
}  // namespace scenario
