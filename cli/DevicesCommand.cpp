#include "cli/DevicesCommand.h"

#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "session/Options.h"

#include <algorithm>
#include <ostream>

namespace cli {

Outcome listDevices(board::qv7_com& com, const std::function<std::string()>& providerName, std::ostream& out,
                    std::ostream& err)
{
    const std::string status = com.createDeviceList();
    if (!status.empty()) {
        err << status << std::endl;
        return Outcome::NoDevice;
    }
    if (com.DeviceCount == 0) {
        out << "No FTDI device found" << std::endl;
        return Outcome::NoDevice;
    }
    const std::uint32_t listed = std::min<std::uint32_t>(com.DeviceCount, board::kTableSize);
    const std::string provider = providerName();  // the one whose enumeration this was
    for (std::uint32_t i = 0; i < listed; ++i)
        out << i << '\t' << com.SerialTable[i] << '\t' << com.DescriptionTable[i] << '\t' << provider << '\n';
    if (com.DeviceCount > listed)
        out << com.DeviceCount << " devices reported; the first " << listed << " are listed\n";
    out.flush();
    return Outcome::Done;
}

namespace {

class DevicesCommand final : public Command {
public:
    std::string name() const override { return "devices"; }
    std::string usage() const override
    {
        return "devices [--provider NAME] [--port PATH | --virtual-board [KNOBS]]";
    }
    std::string help() const override
    {
        return "List the attached devices as the device tables hold them: index, serial number,\n"
               "description and the provider that found them, separated by tabs.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        platform::SteadyClock clock;
        platform::QueuedWindowThread window;
        board::ErrorTally tally;
        const auto provider = session::createProvider(options.common);
        board::qv7_com com(provider, clock, window, tally);
        const Outcome outcome = listDevices(
            com, [&] { return session::providerName(*provider, options.common); }, out, err);
        if (outcome == Outcome::NoDevice) {
            for (const std::string& reason : session::unavailableProviders(*provider)) err << reason << '\n';
            if (const std::string advice = provider->noDeviceAdvice(); !advice.empty()) err << advice << '\n';
        }
        if (options.report) {
            auto& rows = options.report->devices.emplace();
            const std::uint32_t listed = std::min<std::uint32_t>(com.DeviceCount, board::kTableSize);
            if (outcome == Outcome::Done)
                for (std::uint32_t i = 0; i < listed; ++i)
                    rows.push_back({static_cast<int>(i), com.SerialTable[i], com.DescriptionTable[i]});
        }
        com.releaseWrapper();
        return outcome;
    }
};

}  // namespace

std::unique_ptr<Command> makeDevicesCommand() { return std::make_unique<DevicesCommand>(); }

}  // namespace cli
