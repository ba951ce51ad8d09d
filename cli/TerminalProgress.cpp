/*
 * Keeps a self-rewriting progress line on the terminal without mixing it into ordinary output.
 * Form listeners and consoleLine feed line_, the drawer thread turns its text into a frame, and
 * the guarded buffers erase that frame before they pass text on. The functions ending in Locked
 * expect the caller to hold mutex_.
 */
#include "cli/TerminalProgress.h"

#include "form/BoardWriting.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kDefaultColumns = 80;
constexpr const char* kEraseLine = "\r\033[K";

// The characters (UTF-8 code points) of `text`.
std::size_t columnsOf(const std::string& text)
{
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "ü", two bytes, counts as one column.
    std::size_t chars = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars;
}

// At most `columns` characters (UTF-8 code points) of `text`.
std::string fitted(const std::string& text, std::size_t columns)
{
    // The cut falls on the first byte of the character that no longer fits, so no sequence is
    // split: "Zürich" at 2 columns gives the three bytes of "Zü".
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == columns) return text.substr(0, i);
        ++chars;
    }
    return text;
}

}  // namespace

// terminal_ is the raw buffer, because drawing through a GuardedBuffer would lock mutex_ a second
// time.
TerminalProgress::TerminalProgress(std::ostream& out, std::ostream& err, std::ostream& terminal,
                                   std::function<int()> columns, Redraw redraw)
    : terminal_(terminal.rdbuf()),
      columns_(std::move(columns)),
      redraw_(redraw),
      outBuffer_(*this, out.rdbuf()),
      errBuffer_(*this, err.rdbuf()),
      out_(&outBuffer_),
      err_(&errBuffer_)
{
    // Started in the body, once every member exists, since drawLoop uses them at once.
    drawer_ = std::thread([this] { drawLoop(); });
}

TerminalProgress::~TerminalProgress()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined with the mutex released, as the drawer must regain it to leave its wait; the erase
    // comes after, so no later frame can follow it.
    drawer_.join();
    std::lock_guard lock(mutex_);
    eraseLocked();
}

void TerminalProgress::follow(form::FormModel& form)
{
    // Both values are read afresh whichever one changed, so line_ gets position and maximum
    // together.
    const auto bar = [this, &form](int) {
        std::lock_guard lock(mutex_);
        line_.progress(form.progressPosition.get(), form.progressMax.get(), std::chrono::steady_clock::now());
    };
    form.progressPosition.onChange(bar);
    form.progressMax.onChange(bar);
    const auto overall = [this, &form] {
        std::lock_guard lock(mutex_);
        line_.overall(form.stageNumber.get(), form.stageCount.get(), form.stageName.get(), form.secondsLeft.get());
    };
    form.stageNumber.onChange([overall](int) { overall(); });
    form.stageCount.onChange([overall](int) { overall(); });
    form.stageName.onChange([overall](const std::string&) { overall(); });
    form.secondsLeft.onChange([overall](int) { overall(); });
    form.programOutput.onChange([this](const std::string& partial) {
        std::lock_guard lock(mutex_);
        line_.programOutput(partial);
    });
    // The window's status bar says it while the board is written; the
    // terminal gets it as a line when writing first starts.
    form.boardWriting.onChange([this](bool writing) {
        // mutex_ is not held here: writing to err_ locks it in xsputn.
        if (!writing || writingNoticeShown_) return;
        writingNoticeShown_ = true;
        err_ << form::kBoardWritingNotice << std::endl;
    });
}

void TerminalProgress::consoleLine(const std::string& line)
{
    std::lock_guard lock(mutex_);
    line_.consoleLine(line, std::chrono::steady_clock::now());
}

void TerminalProgress::drawLoop()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        drawLocked();
        // The wait releases the mutex so output can pass between frames; stopping_ ends it early.
        wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; });
    }
}

std::size_t TerminalProgress::widthNow() const
{
    const int columns = columns_ ? columns_() : 0;
    // One column stays free: a line filling the last one wraps on some terminals.
    return static_cast<std::size_t>((columns > 1 ? columns : kDefaultColumns) - 1);
}

void TerminalProgress::eraseLocked()
{
    if (!drawn_) return;
    // Blanks beyond the width now would wrap onto a line of their own.
    const std::size_t blanks = std::min(drawnColumns_, widthNow());
    // The second carriage return puts the cursor back at the start for the text that follows.
    const std::string erase =
        redraw_ == Redraw::Escapes ? std::string(kEraseLine) : '\r' + std::string(blanks, ' ') + '\r';
    terminal_->sputn(erase.data(), static_cast<std::streamsize>(erase.size()));
    terminal_->pubsync();
    drawn_ = false;
    drawnColumns_ = 0;
}

void TerminalProgress::drawLocked()
{
    // A frame starts with a carriage return and would overwrite the unfinished text.
    if (lineOpen_) return;
    const std::size_t width = widthNow();
    const std::string text = fitted(line_.text(std::chrono::steady_clock::now()), width);
    if (text.empty()) return eraseLocked();
    const std::size_t columns = columnsOf(text);
    std::string frame;
    if (redraw_ == Redraw::Escapes) {
        frame = kEraseLine + text;
    } else {
        // Blanks over the rest of a longer line drawn before.
        frame = '\r' + text;
        // Going from 50 columns to 42 adds 8 blanks. The subtraction cannot go below zero, since
        // fitted keeps columns within width.
        if (drawn_ && drawnColumns_ > columns) frame += std::string(std::min(drawnColumns_, width) - columns, ' ');
    }
    terminal_->sputn(frame.data(), static_cast<std::streamsize>(frame.size()));
    terminal_->pubsync();
    drawn_ = true;
    drawnColumns_ = columns;  // the blanks after it are blanks on the screen already
}

// The buffer has no put area, so single characters arrive here and take the same guarded path.
int TerminalProgress::GuardedBuffer::overflow(int c)
{
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize TerminalProgress::GuardedBuffer::xsputn(const char* s, std::streamsize n)
{
    if (n <= 0) return 0;
    // One lock spans erase, write and lineOpen_, so no frame can slip in between.
    std::lock_guard lock(owner_.mutex_);
    owner_.eraseLocked();
    const std::streamsize written = target_->sputn(s, n);
    // Both streams share this flag; whichever wrote last decides whether drawing may resume.
    owner_.lineOpen_ = s[n - 1] != '\n';
    return written;
}

int TerminalProgress::GuardedBuffer::sync() { return target_->pubsync(); }

}  // namespace cli
