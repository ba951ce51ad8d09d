#include "cli/DevicesCommand.h"

#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "session/Options.h"

#include <algorithm>
#include <ostream>

namespace cli {

Outcome listDevices(board::qv7_com& com, const std::function<std::string()>& providerName, std::ostream& out,
                    std::ostream& err, std::vector<DeviceRow>& rows)
{
    // Cleared first, so both NoDevice returns leave the caller with an empty list and not with
    // rows of an earlier call.
    rows.clear();
    const std::string status = com.createDeviceList();
    if (!status.empty()) {
        err << status << std::endl;
        return Outcome::NoDevice;
    }
    if (com.DeviceCount == 0) {
        out << "No FTDI device found" << std::endl;
        if (const auto problem = com.dll().deviceProblem(); !problem.what.empty())
            err << "qv7flash-cli: " << problem.what << std::endl;
        return Outcome::NoDevice;
    }
    // DeviceCount may exceed the tables, and the loop indexes them directly, so the count is cut
    // to kTableSize. The full count is still reported after the loop.
    const std::uint32_t listed = std::min<std::uint32_t>(com.DeviceCount, board::kTableSize);
    // Asked after the enumeration and only when there are devices, since the answering provider is
    // not settled earlier.
    const std::string provider = providerName();  // the one whose enumeration this was
    for (std::uint32_t i = 0; i < listed; ++i) {
        DeviceRow row{static_cast<int>(i), com.SerialTable[i], com.DescriptionTable[i], provider,
                      com.dll().devicePortName(i)};
        out << row.index << '\t' << row.serial << '\t' << row.description << '\t' << row.provider << '\t'
            << (row.port.empty() ? "-" : row.port) << '\n';
        // The row is moved from here, so it has to be printed before this line.
        rows.push_back(std::move(row));
    }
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
               "description, the provider that found them and the port (" +
               session::forThisSystem("COM3", "/dev/ttyUSB0") +
               "; \"-\"\n"
               "when the provider cannot name it), separated by tabs. Providers that cannot work\n"
               "here are named with --verbose.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        platform::SteadyClock clock;
        platform::QueuedWindowThread window;
        board::ErrorTally tally;
        const auto provider = session::traced(session::createProvider(options.common), options.common, clock);
        board::qv7_com com(provider, clock, window, tally);
        std::vector<DeviceRow> rows;
        const Outcome outcome = listDevices(
            com, [&] { return session::providerName(*provider, options.common); }, out, err, rows);
        if (options.verbose)
            for (const std::string& reason : session::unavailableProviders(*provider))
                err << "qv7flash-cli: provider not usable: " << reason << '\n';
        if (outcome == Outcome::NoDevice)
            if (const std::string advice = provider->noDeviceAdvice(); !advice.empty()) err << advice << '\n';
        if (options.report) {
            options.report->devices = rows;
            if (outcome == Outcome::NoDevice) options.report->problem = com.dll().deviceProblem().what;
        }
        com.releaseWrapper();
        return outcome;
    }
};

}  // namespace

std::unique_ptr<Command> makeDevicesCommand() { return std::make_unique<DevicesCommand>(); }

}  // namespace cli
