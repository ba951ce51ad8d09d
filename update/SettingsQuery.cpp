/*
 * Translates the board reader's results into the update's own SettingRead, and tidies or
 * interprets the reply texts that come back.
 */
#include "update/SettingsQuery.h"

namespace update {
namespace {

SettingRead settingReadOf(const board::ParameterRead& r)
{
    SettingRead read;
    read.value = r.value;
    read.lastReply = r.detail;
    switch (r.status) {
    case board::ParameterRead::Status::Value: read.status = SettingRead::Status::Value; break;
    case board::ParameterRead::Status::Silent: read.status = SettingRead::Status::Silent; break;
    case board::ParameterRead::Status::Noise:
        // Both outcomes satisfy noise(); the split only tells conflicting values from unreadable
        // replies.
        read.status = r.disagreed ? SettingRead::Status::Disagreed : SettingRead::Status::Garbled;
        break;
    }
    return read;
}

}  // namespace

std::string withoutFinalCr(std::string reply)
{
    // The empty test comes first because back() on an empty string is undefined; "85\r\r" would
    // keep one CR.
    if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    return reply;
}

std::optional<int> writeLandedElsewhere(int n, const std::string& reply)
{
    // Without a reply there is no parameter name to compare, so silence gives the same none as a
    // reply naming n.
    if (reply.empty() || reply == board::NoValue) return std::nullopt;
    return board::otherParameterNamed(n, reply);
}

SettingRead readSetting(board::qv7_com& com, int n, int attempts)
{
    return settingReadOf(board::readParameter(com, n, 500, attempts));
}

SettingRead readSettingAgreed(board::qv7_com& com, int n, int attempts)
{
    return settingReadOf(board::readParameterAgreed(com, n, 500, attempts));
}

}  // namespace update
