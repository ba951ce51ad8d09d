// The progress line on a (pretend) terminal: drawn while a long stage runs,
// erased before any other output, held back while a question waits.
#include "cli/TerminalProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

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

TEST(TerminalProgress, TheLineIsErasedBeforeConsoleOutputAndHeldWhileAQuestionWaits)
{
    std::ostringstream out;
    Screen screen;
    std::ostream terminal(&screen);
    update::FormModel form;
    {
        cli::TerminalProgress progress(out, terminal, terminal, 40);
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

}  // namespace
