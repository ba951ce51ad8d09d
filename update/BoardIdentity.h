// The board's identity as the readout made it: each field optional, with how
// it was read. The readout is its only maker and the only writer of the
// form's identity fields, which show it.
#pragma once

#include <optional>
#include <string>

namespace update {

enum class FieldHow {
    Agreed,    // two replies gave this value
    Absent,    // the query was silent: the board has no such query
    Noise,     // replies came, no two agreed (or none could be read)
    Fallback,  // not read from the board; taken from elsewhere (the chip's serial)
};

template <typename T>
struct IdentityField {
    std::optional<T> value;  // set for Agreed and Fallback
    FieldHow how = FieldHow::Absent;
    std::string detail;      // Noise: what the replies gave
    bool known() const { return value.has_value(); }
};

struct BoardIdentity {
    IdentityField<double> firmwareVersion;     // 254
    IdentityField<std::string> firmwareName;   // 254
    IdentityField<std::string> fpgaVersion;    // 3
    IdentityField<std::string> serial;         // 9952 in decimal, or the chip's serial (Fallback)
    IdentityField<std::string> userName;       // 9990, cut at the first "]"
    // The 9990 reply as it reads (nameReplyForm), agreed; the user name is
    // carried when the board's reply reads so again after the update.
    IdentityField<std::string> userNameReply;
    IdentityField<int> scanCore;               // 9900
    IdentityField<std::string> scanVersion;    // 9900
    // The readout got past its second liveness test to the queries 9952,
    // 9990 and 9900.
    bool complete = false;
};

}  // namespace update
