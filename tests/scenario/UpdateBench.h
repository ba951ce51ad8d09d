// A whole updater on the virtual board with the demo release: the release
// written into a fresh folder (AppDir), the `virtual` provider on the
// simulated clock, scripted prompts, and avrdude either real (the system's)
// or played by ReleaseProgrammer. Shared by the update scenarios, the
// integration test with the real avrdude and the benchmark.
#pragma once

#include "board/ErrorTally.h"
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/WindowThread.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"
#include "tests/support/ScriptedPrompts.h"
#include "form/FormModel.h"
#include "update/Qv7Updater.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace scenario {

namespace fs = std::filesystem;

// Plays avrdude for the scenarios: when the board sits in its bootloader it
// programs the release's flash and EEPROM (what the bootloader would store
// for the release's HEX and EEP files), leaves programming mode (the board
// boots after its boot time), and writes a log as avrdude does. A board that is not
// in its bootloader, or whose bootloader is silent or out of sync, gets the
// log of a failed sync and exit status 1 (the latter then boots its old
// firmware again). Test double only: the
// integration test runs the real avrdude.
class ReleaseProgrammer final : public platform::ProcessRunner {
public:
    explicit ReleaseProgrammer(sim::VirtualProvider& provider) : provider_(provider) {}

    platform::ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingDir, const std::function<bool()>& whileRunning) override
    {
        ++runs;
        this->program = program;
        this->arguments = arguments;
        (void)workingDir;
        // What avrdude would read from each "-U memory:w:file:i", while it runs.
        inputs.clear();
        for (const std::string& a : arguments)
            for (const char* memory : {"flash", "eeprom"})
                if (const std::string prefix = std::string(memory) + ":w:"; a.rfind(prefix, 0) == 0 && a.size() > prefix.size() + 2) {
                    std::ifstream in(a.substr(prefix.size(), a.size() - prefix.size() - 2), std::ios::binary);
                    inputs[memory] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
        platform::ProcessResult r;
        r.started = true;
        if (onStart) onStart();
        if (waitsForever) {
            // avrdude waiting for a peer that is gone: only the caller ends it.
            while (whileRunning()) {
            }
            r.endedByUs = true;
            return r;
        }
        for (int turn = 0; turn < 3; ++turn)
            if (!whileRunning()) {
                r.endedByUs = true;
                return r;
            }

        const std::string port = after("-P"), log = after("-l");
        sim::VirtualDevice* device = nullptr;
        for (std::size_t i = 0; i < provider_.deviceCount(); ++i)
            if (provider_.device(i).portPath() == port) device = &provider_.device(i);

        std::ostringstream text;
        bool silent = false, outOfSync = false;
        if (device)
            device->withBoard([&](sim::Board& board) {
                silent = board.knobs().bootloaderSilent;
                outOfSync = board.knobs().bootloaderOutOfSync;
            });
        int failAfterPages = -1;
        if (device) device->withBoard([&](sim::Board& board) { failAfterPages = board.knobs().bootloaderFailAfterPages; });
        const bool inBootloader = device && device->state().mode == sim::BoardState::Mode::Bootloader;
        if (inBootloader && failAfterPages >= 0) {
            // avrdude 7.1's log when the bootloader stops answering after
            // the erase and N pages: it claims the flash written, then its
            // verification fails. The board stays in its bootloader.
            device->withBoard([&](sim::Board& board) {
                board.knobs().bootloaderFailAfterPages = -1;
                auto& mem = board.memory();
                std::fill(mem.flash.begin(), mem.flash.end(), 0xFF);
                const auto flash = sim::DemoRelease::firmwareFlash();
                const std::size_t bytes = std::min(flash.size(), static_cast<std::size_t>(failAfterPages) * 256);
                std::copy(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(bytes), mem.flash.begin());
            });
            const std::size_t percent = static_cast<std::size_t>(failAfterPages) * 256 * 100 / sim::DemoRelease::firmwareFlash().size();
            text << "\navrdude: AVR device initialized and ready to accept instructions\n"
                 << "avrdude: device signature = 0x1e960a (probably m644p)\n"
                 << "avrdude: erasing chip\n"
                 << "avrdude: writing " << sim::DemoRelease::firmwareFlash().size() << " bytes flash ...\n\n"
                 << "Writing | " << std::string(percent / 2, '#') << std::string(50 - percent / 2, '-') << " | "
                 << percent << "% 5.00s\n\n"
                 << "avrdude error: programmer is not responding\n";
            for (int i = 0; i < 5; ++i) text << "avrdude error: programmer is out of sync\n";
            text << "avrdude: " << sim::DemoRelease::firmwareFlash().size() << " bytes of flash written\n"
                 << "avrdude error: unable to read all of flash memory, rc=-2\n\n"
                 << "avrdude done.  Thank you.\n";
            if (!log.empty()) std::ofstream(log) << text.str();
            r.exitCode = 1;
            return r;
        }
        if (inBootloader && (silent || outOfSync)) {
            // avrdude 7.1 gives up (its own wording); the bootloader starts
            // the old firmware again.
            for (int attempt = 1; attempt <= 10; ++attempt) {
                if (silent) text << "avrdude error: programmer is not responding\n";
                text << "avrdude warning: attempt " << attempt << " of 10: not in sync: resp="
                     << (silent ? "0x00" : "0x15") << "\n";
            }
            text << "avrdude error: unable to open programmer stk500v1 on port " << port << "\n\n"
                 << "avrdude done.  Thank you.\n";
            device->powerCycle();
            if (!log.empty()) std::ofstream(log) << text.str();
            r.exitCode = 1;
            return r;
        }
        if (wakesLate)
            text << "avrdude error: programmer is not responding\n"
                 << "avrdude warning: attempt 1 of 10: not in sync: resp=0x00\n";
        text << "\navrdude: AVR device initialized and ready to accept instructions\n";
        if (inBootloader) {
            device->withBoard([&](sim::Board& board) {
                auto& mem = board.memory();
                std::fill(mem.flash.begin(), mem.flash.end(), 0xFF);  // -e
                const auto flash = sim::DemoRelease::firmwareFlash();
                std::copy(flash.begin(), flash.end(), mem.flash.begin());
                const auto eep = sim::DemoRelease::eepromImage();
                for (std::size_t i = 0; i < eep.size(); ++i) mem.eeprom.setByte(i, eep[i]);
                // avrdude's last command: leave programming mode, and the
                // board boots after its boot time (or never, as set).
                board.receive(0x51, board.time());
                board.receive(0x20, board.time());
            });
            if (afterProgramming) afterProgramming();
            text << "avrdude: erasing chip\n"
                 << "avrdude: " << sim::DemoRelease::firmwareFlash().size() << " bytes of flash verified\n"
                 << "avrdude: " << sim::DemoRelease::eepromImage().size() << " bytes of eeprom verified\n\n"
                 << "avrdude done.  Thank you.\n";
            programmed = true;
        } else {
            text << "avrdude: stk500_getsync() attempt 1 of 10: not in sync: resp=0x00\n"
                 << "avrdude done.  Thank you.\n";
        }
        if (!log.empty()) std::ofstream(log) << text.str();
        r.exitCode = programmed ? 0 : 1;
        return r;
    }

    int runs = 0;
    bool programmed = false;
    std::function<void()> onStart;           // runs as the program starts, before its first turn
    std::function<void()> afterProgramming;  // runs once the board was programmed
    bool wakesLate = false;                  // the bootloader misses avrdude's first attempt
    bool waitsForever = false;               // never ends on its own (its peer is gone)
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> inputs;  // "flash", "eeprom" -> the file's bytes as avrdude found them

private:
    std::string after(const std::string& option) const
    {
        const auto it = std::find(arguments.begin(), arguments.end(), option);
        return it == arguments.end() || it + 1 == arguments.end() ? std::string{} : *(it + 1);
    }

    sim::VirtualProvider& provider_;
};

class UpdateBench {
public:
    // `knobs`: the virtual board's. `realAvrdude`: the system's avrdude and
    // configuration instead of ReleaseProgrammer. `wrap`, if given, puts a
    // provider of its own between qv7_com and the virtual one.
    using Wrap = std::function<std::shared_ptr<usb::FTDIdll>(std::shared_ptr<usb::FTDIdll>)>;
    // `folderName` starts the release folder's name (in the temporary folder).
    explicit UpdateBench(const std::string& knobs = "", bool realAvrdude = false, const Wrap& wrap = {},
                         const std::string& folderName = "qv7_bench")
    {
        static std::atomic<int> serial{0};
        dir = fs::temp_directory_path() /
              (folderName + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::remove_all(dir);
        sim::DemoRelease::write(dir.string());
        provider = std::make_shared<sim::VirtualProvider>(clock, knobs);
        com = std::make_unique<board::qv7_com>(wrap ? wrap(provider) : provider, clock, window, tally);
        std::string systemAvrdude, systemConf;
        if (realAvrdude) {
            runner = platform::makeSystemProcessRunner();
            systemAvrdude = "/usr/bin/avrdude";
            systemConf = "/etc/avrdude.conf";
        } else {
            auto fake = std::make_unique<ReleaseProgrammer>(*provider);
            programmer = fake.get();
            runner = std::move(fake);
            std::ofstream(dir / "avrdude");  // found in AppDir; ReleaseProgrammer plays it
            std::ofstream(dir / "avrdude.conf");
        }
        updater = std::make_unique<update::Qv7Updater>(update::UpdaterEnvironment{
            form, prompts, *com, tally, *runner, dir.string() + "/", systemAvrdude, systemConf, "",
            (dir / "backups").string(), ""});
    }

    ~UpdateBench()
    {
        updater.reset();
        com.reset();
        provider.reset();
        fs::remove_all(dir);
    }

    // Sets `key=value` in the release's configuration (before start-up).
    void configure(const std::map<std::string, std::string>& values)
    {
        const fs::path ini = dir / "qv7_flash_config.ini";
        std::ifstream in(ini);
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                if (auto it = values.find(line.substr(0, eq)); it != values.end()) line = it->first + "=" + it->second;
            out << line << "\r\n";
        }
        in.close();
        std::ofstream(ini, std::ios::binary) << out.str();
    }

    void startUp() { updater->runAction([this] { updater->FormCreate(); }); }
    // Gives the updater a state folder of its own inside the bench (records
    // of unfinished updates, board locks); answers it, with trailing separator.
    std::string useStateFolder()
    {
        updater->env().stateDir = (dir / "state").string() + "/";
        return updater->env().stateDir;
    }
    void update() { updater->runAction([this] { updater->UpdateBtnClick(); }); }

    sim::VirtualDevice& device() { return provider->device(0); }

    const std::vector<std::string>& console() const { return form.console.lines(); }
    bool consoleHas(const std::string& line) const
    {
        return std::find(console().begin(), console().end(), line) != console().end();
    }
    // Lines the board received that start with `prefix`.
    std::vector<std::string> received(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const auto& e : device().transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Line && e.text.rfind(prefix, 0) == 0) out.push_back(e.text);
        return out;
    }
    // The outcome box (the last box with only OK whose text ends the update).
    const testsupport::PromptBox* outcomeBox() const
    {
        for (auto it = prompts.boxes.rbegin(); it != prompts.boxes.rend(); ++it)
            if (it->text.find("\rFinished.\r") != std::string::npos) return &*it;
        return nullptr;
    }

    fs::path dir;
    platform::SimulatedClock clock;
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    form::FormModel form;
    testsupport::ScriptedPrompts prompts;
    std::shared_ptr<sim::VirtualProvider> provider;
    std::unique_ptr<board::qv7_com> com;
    std::unique_ptr<platform::ProcessRunner> runner;
    ReleaseProgrammer* programmer = nullptr;
    std::unique_ptr<update::Qv7Updater> updater;
};

}  // namespace scenario
