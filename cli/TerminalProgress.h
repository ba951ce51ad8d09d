// qv7flash-cli's progress line on a terminal: one line on standard error
// that rewrites itself a few times a second while a long stage runs; its
// text comes from ProgressLine. On a terminal that takes escape sequences a
// carriage return and "erase to the end of the line" redraw it; on one that
// does not (a Windows console without VT mode) a carriage return and blanks
// over what is left of the last line drawn.
//
// Everything else the program writes must go through out() and err(): they
// erase the line before their text, so console lines, boxes and questions
// appear exactly as without it. After text that does not end a line (a
// question waiting for its answer) the line is not drawn again until a line
// has ended.
//
// The width is asked for at every redraw, so a terminal or console made
// narrower while the line is up gets a line that fits it from the next
// redraw on (a terminal that rewraps its lines on resizing may keep one
// stale piece of the line drawn before, once).
//
// Threads: the form model's listeners and out()/err() run on the window
// thread; a drawing thread of its own redraws the line (so the time runs on
// during waits). One mutex keeps their output apart.
#pragma once

#include "cli/ProgressLine.h"
#include "form/FormModel.h"

#include <condition_variable>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace cli {

class TerminalProgress {
public:
    enum class Redraw { Escapes, Blanks };

    // `terminal` is the stream the line is drawn on (standard error, a
    // terminal); `columns` answers its width now (0 = unknown: 80) and is
    // called on the drawing thread at every redraw. `out` and `err` are
    // the streams wrapped by out() and err() (`err` may be `terminal`).
    // Neither is owned; all must outlive this object.
    TerminalProgress(std::ostream& out, std::ostream& err, std::ostream& terminal, std::function<int()> columns,
                     Redraw redraw = Redraw::Escapes);
    // Stops drawing and erases the line.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

    // Follows the form's progress bar, overall progress and avrdude's
    // unfinished line. The form must outlive this object's use of it: the
    // listeners stay subscribed (the session owning the form ends first).
    void follow(form::FormModel& form);
    // A console line was printed (through out()).
    void consoleLine(const std::string& line);

private:
    // Forwards to a stream's buffer, erasing the progress line first.
    class GuardedBuffer : public std::streambuf {
    public:
        GuardedBuffer(TerminalProgress& owner, std::streambuf* target) : owner_(owner), target_(target) {}

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;

    private:
        TerminalProgress& owner_;
        std::streambuf* target_;
    };

    void drawLoop();
    void eraseLocked();
    void drawLocked();
    // The columns the line may take now: the terminal's less one.
    std::size_t widthNow() const;

    std::streambuf* terminal_;
    std::function<int()> columns_;
    Redraw redraw_;
    GuardedBuffer outBuffer_, errBuffer_;
    std::ostream out_, err_;

    std::mutex mutex_;
    std::condition_variable wake_;
    ProgressLine line_;
    bool drawn_ = false;
    std::size_t drawnColumns_ = 0;  // of the line on the screen
    bool lineOpen_ = false;  // the last text written did not end its line
    bool stopping_ = false;
    bool writingNoticeShown_ = false;  // window thread: the board-writing line was printed
    std::thread drawer_;
};

}  // namespace cli
