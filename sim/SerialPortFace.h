// The board's serial port as the system sees it: a pseudo-terminal reached
// through a stable link path, served by a background thread in real time.
// Whatever a program (avrdude, a terminal, the serialport provider) writes to
// the port is handed to `input`; write() sends bytes back to it. `tick` is
// called after each input and whenever the time it answered has passed (at
// most 20 ms), so the owner can run its timers and pace its output.
//
// Callbacks run on the face's thread. stop() may be called from any thread,
// also from inside a callback; the destructor joins the thread and must not
// run on it. A pseudo-terminal on POSIX (sim/posix/); on Windows the port is
// absent (sim/win32/): no thread, probe() answers ENOENT, a port name nobody
// can open, writes are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace sim {

class SerialPortFace {
public:
    struct Callbacks {
        std::function<void(const std::uint8_t* bytes, std::size_t size)> input;
        // Answers how long the face may wait for input before the next tick.
        std::function<std::chrono::microseconds()> tick;
    };
    // Opens a pseudo-terminal in raw mode and links `linkPath` to it
    // (replacing an old link). Throws std::runtime_error.
    SerialPortFace(std::string linkPath, Callbacks callbacks);
    ~SerialPortFace();
    SerialPortFace(const SerialPortFace&) = delete;
    SerialPortFace& operator=(const SerialPortFace&) = delete;

    // Sends bytes to the program holding the port; dropped when nobody reads
    // and the terminal's buffer is full.
    void write(const std::uint8_t* bytes, std::size_t size);
    // Discards what is queued in both directions.
    void flush();
    // Removes the link and ends the thread (which closes the terminal).
    void stop();
    // Opens the link for writing and closes it again: 0 or errno.
    int probe() const;

    const std::string& linkPath() const { return link_; }
    const std::string& terminalPath() const { return slavePath_; }

private:
    void run();

    std::string link_;
    std::string slavePath_;
    Callbacks callbacks_;
    int master_ = -1;
    int slave_ = -1;  // kept open: the terminal's settings stay, reads never see a hang-up
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A private folder for port links ("/tmp/qv7-virtual-XXXXXX"); throws
// std::runtime_error. removePortFolder deletes it with what is left in it.
std::string makePortFolder();
void removePortFolder(const std::string& folder);

}  // namespace sim
