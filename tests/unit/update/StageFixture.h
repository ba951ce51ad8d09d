// A connected updater over the fake provider on the simulated clock, with a
// small scripted board behind the line: it answers the line protocol from a
// parameter table, receives 128-byte blocks (answers scripted per block,
// ACK by default) and records every line and block it got. Used by the
// tests of the image, controller and parameter stages.
#pragma once

#include "board/ErrorTally.h"
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/WindowThread.h"
#include "tests/support/FakeFtdi.h"
#include "form/FormModel.h"
#include "form/Prompts.h"
#include "update/Qv7Updater.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stagetest {

using Box = testsupport::PromptBox;
using testsupport::ScriptedPrompts;

// Records what avrdude would have been given; `onRun` plays the child
// (e.g. writes its log), `onTurn` its progress before each turn of the wait.
// Calls whileRunning `turns` times, or until it answers false when turns < 0.
class FakeProcessRunner final : public platform::ProcessRunner {
public:
    platform::ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& workingDir, const std::function<bool()>& whileRunning) override
    {
        ++runs;
        this->program = program;
        this->arguments = arguments;
        this->workingDir = workingDir;
        platform::ProcessResult r;
        if (!startable) return r;
        r.started = true;
        if (onRun) onRun(arguments);
        for (int i = 0; turns < 0 ? i < 100000 : i < turns; ++i) {
            if (onTurn) onTurn(i);
            ++turnsMade;
            if (!whileRunning()) {
                r.endedByUs = true;
                return r;
            }
        }
        r.exitCode = exitCode;
        return r;
    }

    int runs = 0, turns = 3, turnsMade = 0, exitCode = 0;
    bool startable = true;
    std::string program, workingDir;
    std::vector<std::string> arguments;
    std::function<void(const std::vector<std::string>&)> onRun;
    std::function<void(int turn)> onTurn;
};

// The board behind the fake line.
class ScriptedBoard {
public:
    static constexpr std::uint8_t kSilent = 0;  // a scripted block answer: nothing

    std::map<int, std::string> params;       // parameter -> value text (queries answer "n=v")
    std::vector<int> silentParams;           // queries of these get no answer
    // Replies to the next queries of a parameter, in turn (without CR; ""
    // = no answer); the table answers once they are used up.
    std::map<int, std::deque<std::string>> queryReplies;
    std::map<int, int> writesIgnored;        // parameter -> writes to it not stored (-1: none stored)
    std::deque<std::uint8_t> blockAnswers;   // per received block; ACK when empty
    std::uint8_t eotAnswer = board::ACK;
    bool confirmFactoryDefaults = true;      // the second line after "SFX 1=9!"
    // How an accepted write is acknowledged after its echo: the wording is
    // the firmware's (" [OK]", " OK", "" for the echo alone).
    std::string ack = " [OK]";

    std::vector<std::string> lines;          // every line received, without CR
    struct Block {
        std::uint8_t number;
        std::vector<std::uint8_t> data;
    };
    std::vector<Block> blocks;               // every complete frame received
    int eots = 0;

    void attach(testsupport::FakeFtdi& fake)
    {
        fake.setResponder([this](testsupport::FakeFtdi& f, const testsupport::FakeFtdi::Bytes& written) {
            for (const auto b : written) take(f, b);
        });
    }

    int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    bool got(const std::string& line) const { return count(line) > 0; }
    int countStartingWith(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

private:
    void take(testsupport::FakeFtdi& f, std::uint8_t b)
    {
        if (!frame_.empty()) {
            frame_.push_back(b);
            if (frame_.size() == 132) {
                blocks.push_back({frame_[1], std::vector<std::uint8_t>(frame_.begin() + 3, frame_.begin() + 131)});
                frame_.clear();
                std::uint8_t answer = board::ACK;
                if (!blockAnswers.empty()) {
                    answer = blockAnswers.front();
                    blockAnswers.pop_front();
                }
                if (answer != kSilent) f.deliver(testsupport::FakeFtdi::Bytes{answer});
            }
            return;
        }
        if (line_.empty() && b == board::SOH) {
            frame_.push_back(b);
            return;
        }
        if (line_.empty() && b == board::EOT) {
            ++eots;
            if (eotAnswer != kSilent) f.deliver(testsupport::FakeFtdi::Bytes{eotAnswer});
            return;
        }
        if (b != '\r') {
            line_.push_back(static_cast<char>(b));
            return;
        }
        const std::string line = line_;
        line_.clear();
        lines.push_back(line);
        f.deliver(reply(line));
    }

    std::string reply(const std::string& line)
    {
        if (line.size() > 1 && line.back() == '?') {
            const int n = std::stoi(line.substr(0, line.size() - 1));
            if (std::find(silentParams.begin(), silentParams.end(), n) != silentParams.end()) return {};
            if (auto q = queryReplies.find(n); q != queryReplies.end() && !q->second.empty()) {
                const std::string r = q->second.front();
                q->second.pop_front();
                return r.empty() ? r : r + "\r";
            }
            if (n == 253) return "253=1 [ready]\r";
            const auto it = params.find(n);
            return it == params.end() ? std::string{} : std::to_string(n) + "=" + it->second + "\r";
        }
        if (line == "wen=1") return {};  // the plain write enable gets no answer
        if (line == "SFX 1=9!") return "SFX 1=9" + ack + (confirmFactoryDefaults ? "\rdefaults stored\r" : "\r");
        const auto eq = line.find('=');
        if (!line.empty() && line.back() == '!' && eq != std::string::npos) {
            const std::string name = line.substr(0, eq);
            const std::string value = line.substr(eq + 1, line.size() - eq - 2);
            if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
                const int n = std::stoi(name);
                auto ignored = writesIgnored.find(n);
                if (ignored == writesIgnored.end() || ignored->second == 0) params[n] = value;
                else if (ignored->second > 0) --ignored->second;
            }
            return line.substr(0, line.size() - 1) + ack + "\r";
        }
        return {};
    }

    std::string line_;
    std::vector<std::uint8_t> frame_;
};

class StageTest : public ::testing::Test {
protected:
    StageTest()
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("qv7_stage_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        fake_ = std::make_shared<testsupport::FakeFtdi>(&clock_);
        fake_->addDevice({"QV7A0001", "QV7 FTDI Cable"});
        fake_->setProbeResultWhileOpen(7, 5);  // the chip's own port is busy while we hold it
        board_.attach(*fake_);
        com_ = std::make_unique<board::qv7_com>(fake_, clock_, window_, tally_);
        updater_ = std::make_unique<update::Qv7Updater>(update::UpdaterEnvironment{
            form_, prompts_, *com_, tally_, runner_, appDir(), "", "", "", appDir() + "backups", ""});
    }

    ~StageTest() override
    {
        updater_.reset();
        com_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Opens the one device and identifies COM7; the proceed flag goes on.
    void connect()
    {
        updater_->connectDevice();
        ASSERT_TRUE(com_->Connected);
        ASSERT_EQ(updater_->ComPortNumber, 7);
        updater_->setProceed(true);
    }

    std::string appDir() const { return dir_.string() + "/"; }

    void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void writeFile(const std::string& name, const std::string& text) const
    {
        writeFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    const std::vector<std::string>& console() const { return form_.console.lines(); }
    bool consoleHas(const std::string& line) const
    {
        return std::find(console().begin(), console().end(), line) != console().end();
    }

    std::filesystem::path dir_;
    platform::SimulatedClock clock_;
    platform::QueuedWindowThread window_;
    board::ErrorTally tally_;
    form::FormModel form_;
    ScriptedPrompts prompts_;
    FakeProcessRunner runner_;
    ScriptedBoard board_;
    std::shared_ptr<testsupport::FakeFtdi> fake_;
    std::unique_ptr<board::qv7_com> com_;
    std::unique_ptr<update::Qv7Updater> updater_;
};

}  // namespace stagetest
