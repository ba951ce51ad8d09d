// An updater over the fake provider on the simulated clock, with a board
// behind the line that answers from a table of replies (or a test's own
// function), prompts that answer from a script and record every question,
// and an app folder of its own. Used by the tests of connect, configuration,
// readout and start-up.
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

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include "tests/support/ScriptedPrompts.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updatetest {

using Box = testsupport::PromptBox;

// Unscripted questions are answered Cancel here, so nothing loops.
class ScriptedPrompts : public testsupport::ScriptedPrompts {
public:
    ScriptedPrompts()
    {
        defaultAnswer = form::BoxAnswer::Cancel;
        defaultDeviceChoice = std::nullopt;
    }
};

class NoProcesses final : public platform::ProcessRunner {
public:
    platform::ProcessResult run(const std::string&, const std::vector<std::string>&, const std::string&,
                                const std::function<bool()>&) override
    {
        return {};
    }
};

// Replies of a healthy board with firmware 4.1 (without the CR).
inline std::map<std::string, std::string> healthyBoard()
{
    return {{"253?", "253=1 [ready]"},
            {"254?", "254=4.1 [V4.1, QV7 Standard]"},
            {"3?", "3=20 [#2025-06-01]"},
            {"9952?", "9952=4711"},
            {"9990?", "9990=0 [USER = Organist]"},
            {"9900?", "9900=1 [Scan#M2]"},
            {"wen=1!", "wen=1 [OK]"}};
}

class UpdaterTest : public ::testing::Test {
protected:
    // `programDir`: the folder start-up checks for blanks ("" = none).
    explicit UpdaterTest(std::string appDirOverride = {}, std::string programDir = {})
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = std::filesystem::temp_directory_path() / ("qv7_upd_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);

        fake_ = std::make_shared<testsupport::FakeFtdi>(&clock_);
        fake_->setResponder(testsupport::FakeFtdi::lineResponder([this](const std::string& line) {
            received.push_back(line);
            if (answer) return answer(line);
            const auto it = replies.find(line);
            return it == replies.end() ? std::string{} : it->second + "\r";
        }));
        com_ = std::make_unique<board::qv7_com>(fake_, clock_, window_, tally_);
        updater_ = std::make_unique<update::Qv7Updater>(update::UpdaterEnvironment{
            form_, prompts_, *com_, tally_, processes_, appDirOverride.empty() ? appDir() : appDirOverride, "", "", "",
            (dir_ / "backups").string(), programDir});
        form_.console.onLineAdded = [this](const std::string& line) { allLines.push_back(line); };
    }

    ~UpdaterTest() override
    {
        updater_.reset();
        com_.reset();
        std::filesystem::remove_all(dir_);
    }

    // One attached cable whose COM port (number `port`) shows busy while open.
    void attachCable(int port = 7, const std::string& serial = "QV7A0001",
                     const std::string& description = "QV7 FTDI Cable")
    {
        fake_->addDevice({serial, description});
        fake_->setProbeResultWhileOpen(static_cast<std::uint32_t>(port), 5);
    }

    std::string appDir() const { return dir_.string() + "/"; }

    void writeFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string readFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const std::vector<std::string>& console() const { return form_.console.lines(); }
    // Whether any line ever added (also before a clear) equals `line`.
    bool everSaid(const std::string& line) const
    {
        return std::find(allLines.begin(), allLines.end(), line) != allLines.end();
    }
    bool says(const std::string& line) const
    {
        return std::find(console().begin(), console().end(), line) != console().end();
    }
    int receivedCount(const std::string& line) const
    {
        return static_cast<int>(std::count(received.begin(), received.end(), line));
    }

    std::map<std::string, std::string> replies = healthyBoard();
    std::function<std::string(const std::string&)> answer;  // overrides `replies`
    std::vector<std::string> received;                        // lines the board got, without CR
    std::vector<std::string> allLines;

    std::filesystem::path dir_;
    platform::SimulatedClock clock_;
    platform::QueuedWindowThread window_;
    board::ErrorTally tally_;
    form::FormModel form_;
    ScriptedPrompts prompts_;
    NoProcesses processes_;
    std::shared_ptr<testsupport::FakeFtdi> fake_;
    std::unique_ptr<board::qv7_com> com_;
    std::unique_ptr<update::Qv7Updater> updater_;
};

}  // namespace updatetest
