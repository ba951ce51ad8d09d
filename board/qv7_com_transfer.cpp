// Block transfer of images to the board: 128-byte blocks in the checksum
// form of XMODEM, the program sending, the board's controller receiving.
//
// Frame: SOH, k mod 256, 255 - (k mod 256), 128 data bytes, their sum
// mod 256. The first block of a transfer is number 0 (not 1 as in plain
// XMODEM); numbers wrap from 255 to 0. The board answers ACK, NAK or CAN;
// a transfer ends with EOT, answered by ACK.
#include "board/qv7_com.h"

#include <numeric>
#include <stdexcept>

namespace board {
namespace {
constexpr int kTriesPerBlock = 5;
constexpr int kEndOfTransferTries = 6;
constexpr std::int64_t kResyncPauseMs = 20;
constexpr std::uint8_t LF = 0x0A;
}  // namespace

std::string qv7_com::sendBlock(std::uint16_t k)
{
    const std::size_t offset = std::size_t{k} * kBlockSize;
    if (offset + kBlockSize > FileBuffer.size())
        throw std::out_of_range("Block " + std::to_string(k) + " lies outside the transfer buffer");

    const std::uint8_t number = static_cast<std::uint8_t>(k % 256);
    const std::uint8_t* data = FileBuffer.data() + offset;
    const auto checksum = static_cast<std::uint8_t>(std::accumulate(data, data + kBlockSize, 0u) % 256);

    // Once per block: whatever the board sent since its last answer goes.
    // Between tries the queue is kept, so a late answer is the one examined
    // after the next try.
    purgeReceiveQueue();
    for (int attempt = 0; attempt < kTriesPerBlock; ++attempt) {
        sendByte(SOH);
        sendByte(number);
        sendByte(static_cast<std::uint8_t>(255 - number));
        writeBytes(data, kBlockSize);
        sendByte(checksum);

        std::uint8_t answer = receiveByte();
        // A firmware that ends its lines with CR LF may send the LF of the
        // receive command's reply after the purge: it is the line's end, not
        // the block's answer, which follows it.
        if (answer == LF) answer = receiveByte();
        if (answer == CAN) {
            tally_.add(ErrorKind::CancelErr);
            return "Canceled by remote";
        }
        if (answer == ACK) return "Packet: " + std::to_string(k);
        if (answer == NAK) continue;
        // Garbage or silence.
        delayMs(kResyncPauseMs);
        tally_.add(ErrorKind::SyncErr);
    }
    const std::string status = "Out of sync at Packet " + std::to_string(k);
    sendEndOfTransfer();
    return status;
}

bool qv7_com::sendEndOfTransfer()
{
    for (int attempt = 0; attempt < kEndOfTransferTries; ++attempt) {
        sendByte(EOT);
        if (receiveByte() == ACK) return true;
    }
    return false;
}

}  // namespace board
