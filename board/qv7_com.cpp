#include "board/qv7_com.h"

namespace board {

// Clock, window and tally are kept as references and must outlive this object.
qv7_com::qv7_com(std::shared_ptr<usb::FTDIdll> dll, platform::Clock& clock, platform::WindowThread& window,
                 ErrorTally& tally)
    : FileBuffer(kFileBufferSize, 0), dll_(std::move(dll)), clock_(clock), window_(window), tally_(tally)
{
}

qv7_com::~qv7_com() = default;

// Leaves Connected unchanged; opening again needs createDeviceList first.
void qv7_com::releaseWrapper() { wrapper_.reset(); }

std::string qv7_com::comPortName(std::uint32_t n) const { return dll_->portName(n); }

std::string qv7_com::comPortUserName(std::uint32_t n) const
{
    std::string name = comPortName(n);
    // Windows opens COM10 and above as \\.\COM10; the user knows it as COM10.
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    return name;
}

int qv7_com::probeComPort(std::uint32_t n) const { return dll_->probePort(n); }

}  // namespace board
