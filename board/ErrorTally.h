// The error tally of an update: how many errors were recorded since it was
// last cleared, and the kind of the last one.
#pragma once

#include <cstdint>
#include <string>

namespace board {

// In this order; the names are what the outcome report prints.
enum class ErrorKind { noErr, SyncErr, TxErr, TimeOutErr, FileErr, ComErr, FlashErr, VersionErr, CancelErr };

inline const char* errorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::noErr: return "noErr";
    case ErrorKind::SyncErr: return "SyncErr";
    case ErrorKind::TxErr: return "TxErr";
    case ErrorKind::TimeOutErr: return "TimeOutErr";
    case ErrorKind::FileErr: return "FileErr";
    case ErrorKind::ComErr: return "ComErr";
    case ErrorKind::FlashErr: return "FlashErr";
    case ErrorKind::VersionErr: return "VersionErr";
    case ErrorKind::CancelErr: return "CancelErr";
    }
    return "noErr";
}

class ErrorTally {
public:
    void add(ErrorKind kind)
    {
        if (count_ < INT32_MAX) ++count_;
        last_ = kind;
    }
    // Counts a minor error (noErr or SyncErr) without hiding an earlier
    // severe one: a severe last kind stays the last kind, so the report
    // does not turn mild.
    void addMinor(ErrorKind kind)
    {
        if (count_ < INT32_MAX) ++count_;
        if (lastIsMinor()) last_ = kind;
    }
    void clear()
    {
        count_ = 0;
        last_ = ErrorKind::noErr;
    }
    std::int32_t count() const { return count_; }
    ErrorKind lastKind() const { return last_; }
    // noErr and SyncErr are minor, every other kind severe.
    bool lastIsMinor() const { return last_ == ErrorKind::noErr || last_ == ErrorKind::SyncErr; }

private:
    std::int32_t count_ = 0;
    ErrorKind last_ = ErrorKind::noErr;
};

}  // namespace board
