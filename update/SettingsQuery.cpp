#include "update/SettingsQuery.h"

#include "platform/Errors.h"

namespace update {
namespace {

constexpr std::int64_t kQueryWaitMs = 500;

}  // namespace

std::optional<std::int32_t> settingValueOfReply(int n, const std::string& reply)
{
    if (reply.empty() || reply.back() != '\r' || reply == board::NoValue) return std::nullopt;
    const auto eq = reply.find('=');
    if (eq == std::string::npos || reply.compare(0, eq, std::to_string(n)) != 0) return std::nullopt;
    try {
        return board::qv7_com::intOfReply(reply);
    } catch (const platform::ConversionError&) {
        return std::nullopt;
    }
}

SettingRead readSetting(board::qv7_com& com, int n)
{
    SettingRead read;
    for (int attempt = 0; attempt < kSettingQueryAttempts; ++attempt) {
        const std::string reply = com.queryParam(n, kQueryWaitMs);
        if (const auto value = settingValueOfReply(n, reply)) {
            read.status = SettingRead::Status::Value;
            read.value = *value;
            return read;
        }
        if (reply != board::NoValue) {
            read.status = SettingRead::Status::Garbled;
            read.lastReply = reply.empty() || reply.back() != '\r' ? reply : reply.substr(0, reply.size() - 1);
        }
    }
    return read;
}

}  // namespace update
