// The progress line on a (pretend) terminal: drawn while a long stage runs,
// erased before any other output, held back while a question waits; on a
// console without escape sequences redrawn with blanks, leaving nothing
// behind in the console's lines.
#include "cli/TerminalProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A terminal the drawing thread writes to while the test reads it.
class Screen : public std::streambuf {
public:
    std::string str() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    int overflow(int c) override
    {
        if (c == traits_type::eof()) return 0;
        std::lock_guard lock(mutex_);
        text_ += traits_type::to_char_type(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Waits (up to 5 s) until the screen holds `needle` after `from`.
bool eventuallyShows(const Screen& screen, const std::string& needle, std::size_t from = 0)
{
    for (int i = 0; i < 500; ++i) {
        if (screen.str().find(needle, from) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// What a console that knows no escape sequences shows for `output`: a
// carriage return goes back to the line's start, a line feed to the next
// line, every other byte lands where the cursor is. Each line without its
// trailing blanks.
std::vector<std::string> consoleShowing(const std::string& output)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : output) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// Stage 5 of 8, the FPGA image, 1:35 left, its block 17 of 2500 sent.
void showFpgaStageAtBlock17(form::FormModel& form)
{
    form.stageCount.set(8);
    form.stageName.set("FPGA image");
    form.secondsLeft.set(95);
    form.stageNumber.set(5);
    form.progressMax.set(2499);
    form.progressPosition.set(16);
}

TEST(TerminalProgress, WithoutEscapesBlanksCoverWhatALongerLineLeft)
{
    Screen screen;
    std::ostream console(&screen);  // standard output and error on one console
    form::FormModel form;
    {
        cli::TerminalProgress progress(console, console, console, [] { return 80; },
                                       cli::TerminalProgress::Redraw::Blanks);
        progress.follow(form);
        const auto print = [&](const std::string& line) {
            progress.out() << line << std::endl;
            progress.consoleLine(line);
        };
        print("Updating file qv7fpga_2026-11-30.bin");
        showFpgaStageAtBlock17(form);
        ASSERT_TRUE(eventuallyShows(screen, "stage 5 of 8: FPGA image, 1:35 left | qv7fpga_2026-11-30.bin  block 17"));

        // A shorter line over the longer one: nothing of the longer one stays.
        form.stageNumber.set(0);
        const std::size_t shorter = screen.str().size();
        ASSERT_TRUE(eventuallyShows(screen, "\rqv7fpga_2026-11-30.bin  block 17/2500", shorter));
        EXPECT_EQ(consoleShowing(screen.str()).back(), "qv7fpga_2026-11-30.bin  block 17/2500");

        print("Packets sent: 2500");
        print("Read preset data...");
        form.progressMax.set(511);
        form.progressPosition.set(3);
        ASSERT_TRUE(eventuallyShows(screen, "Read preset data  value 4/512"));
        print("Restore organ data...");
    }
    EXPECT_EQ(screen.str().find('\033'), std::string::npos);
    EXPECT_EQ(consoleShowing(screen.str()),
              (std::vector<std::string>{"Updating file qv7fpga_2026-11-30.bin", "Packets sent: 2500",
                                        "Read preset data...", "Restore organ data...", ""}));
}

TEST(TerminalProgress, TheLineIsErasedBeforeConsoleOutputAndHeldWhileAQuestionWaits)
{
    std::ostringstream out;
    Screen screen;
    std::ostream terminal(&screen);
    form::FormModel form;
    {
        cli::TerminalProgress progress(out, terminal, terminal, [] { return 40; });
        progress.follow(form);
        progress.out() << "Updating file a_rather_long_image_name_for_the_line.bin" << std::endl;
        progress.consoleLine("Updating file a_rather_long_image_name_for_the_line.bin");
        form.progressMax.set(9);
        form.progressPosition.set(4);
        // Cut to the width less one column.
        ASSERT_TRUE(eventuallyShows(screen, "\r\033[Ka_rather_long_image_name_for_the_line."));
        EXPECT_EQ(screen.str().find("bin  block"), std::string::npos);

        progress.err() << "*** Warning: Boot sequence failed." << std::endl;
        EXPECT_NE(screen.str().find("\r\033[K*** Warning: Boot sequence failed.\n"), std::string::npos);

        progress.err() << "    [o]K or [c]ancel? " << std::flush;
        const std::size_t asked = screen.str().size();
        std::this_thread::sleep_for(500ms);  // two redraws would have come
        EXPECT_EQ(screen.str().size(), asked);

        progress.err() << "\n    -> OK" << std::endl;
        const std::size_t answered = screen.str().size();
        ASSERT_TRUE(eventuallyShows(screen, "\r\033[Ka_rather", answered));
    }
    // Gone when the run ends, and nothing of it on the console stream.
    const std::string last = screen.str();
    EXPECT_EQ(last.substr(last.size() - 4), "\r\033[K");
    EXPECT_EQ(out.str(), "Updating file a_rather_long_image_name_for_the_line.bin\n");
}

// The console narrowed while the line is up: from the next redraw on each
// frame, blanks included, fits the new width, so no redraw spills onto a
// line of its own; widened again, the line takes the room.
TEST(TerminalProgress, EachRedrawFitsTheWidthTheConsoleHasNow)
{
    for (const auto redraw : {cli::TerminalProgress::Redraw::Blanks, cli::TerminalProgress::Redraw::Escapes}) {
        Screen screen;
        std::ostream console(&screen);
        form::FormModel form;
        std::atomic<int> columns{100};
        std::size_t narrowed = 0;
        {
            cli::TerminalProgress progress(console, console, console, [&] { return columns.load(); }, redraw);
            progress.follow(form);
            progress.out() << "Updating file qv7fpga_2026-11-30.bin" << std::endl;
            progress.consoleLine("Updating file qv7fpga_2026-11-30.bin");
            showFpgaStageAtBlock17(form);
            ASSERT_TRUE(eventuallyShows(screen, "1:35 left | qv7fpga_2026-11-30.bin  block 17/2500"));

            columns = 30;
            narrowed = screen.str().size();
            // 29 columns, then the next frame's carriage return.
            ASSERT_TRUE(eventuallyShows(screen, "stage 5 of 8: FPGA image, 1:3\r", narrowed));
            form.progressPosition.set(17);
            std::this_thread::sleep_for(450ms);  // two redraws more
            // Every frame drawn since: at most 29 columns from its carriage return on.
            const std::string since = screen.str().substr(narrowed);
            std::size_t start = since.find('\r');
            ASSERT_NE(start, std::string::npos);
            while (start != std::string::npos) {
                std::size_t end = since.find('\r', start + 1);
                std::string frame = since.substr(start + 1, end == std::string::npos ? end : end - start - 1);
                if (frame.rfind("\033[K", 0) == 0) frame.erase(0, 3);
                EXPECT_LE(frame.size(), 29u) << '"' << frame << '"';
                EXPECT_EQ(frame.find('\n'), std::string::npos);
                start = end;
            }

            columns = 120;
            ASSERT_TRUE(eventuallyShows(screen, "1:35 left | qv7fpga_2026-11-30.bin  block 18/2500", narrowed));
        }
    }
}

}  // namespace
