// How the options both front ends share are read: the virtual board's
// knobs, the provider choice, the latency timer, the restore mode.
#include "session/Options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds argument lists to the shared option parser and checks the resulting options, the provider
// they lead to and the values that are refused. This helper plays the part of a front end: it
// offers each position to takeCommonOption and passes over what that does not recognise. The
// isKnobs callback decides whether the argument after a bare --virtual-board belongs to it; tests
// that do not depend on this pass nullptr. Skipped arguments raise no error here, so each expected
// UsageError has to come from the parser itself.
session::Options parse(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& isKnobs)
{
    session::Options o;
    // The loop header has no step: takeCommonOption moves i past the option and its value when it
    // returns true, and only an unrecognised argument is stepped over here.
    for (std::size_t i = 0; i < args.size();)
        if (!session::takeCommonOption(args, i, o, isKnobs)) ++i;
    return o;
}

TEST(CommonOptionsTest, VirtualBoardKnobsInlineOrAsTheNextArgument)
{
    // Stands in for a front end that takes a positional argument: anything but the literal NAME
    // may be knobs.
    const auto knobsUnlessName = [](const std::string& next) { return next != "NAME"; };
    struct Case {
        std::vector<std::string> args;
        const char* knobs;
    } cases[] = {
        {{"--virtual-board"}, ""},
        {{"--virtual-board=fw=3.4,silent"}, "fw=3.4,silent"},
        {{"--virtual-board", "fw=3.4"}, "fw=3.4"},
        {{"--virtual-board", "NAME"}, ""},          // the front end says it is not knobs
        {{"--virtual-board", "--device", "1"}, ""}, // an option never is
    };
    for (const auto& c : cases) {
        const auto o = parse(c.args, knobsUnlessName);
        EXPECT_TRUE(o.virtualBoard);
        EXPECT_EQ(o.virtualKnobs, c.knobs);
    }
    const auto o = parse({"--app-dir", "/x", "--device=2"}, knobsUnlessName);
    EXPECT_EQ(o.appDir, "/x");
    EXPECT_EQ(o.device, 2);
    EXPECT_EQ(session::chooseProvider(o).name, "");  // none named: the first that finds a device
}

TEST(CommonOptionsTest, ProviderChoice)
{
    // A port alone selects serialport and becomes its options string. Knobs given inline reach the
    // virtual provider even when it is also named with --provider.
    struct Case {
        std::vector<std::string> args;
        const char* name;
        const char* options;
    } cases[] = {
        {{"--provider", "d2xx"}, "d2xx", ""},
        {{"--provider=serialport"}, "serialport", ""},
        {{"--port", "/dev/ttyUSB3", "--provider", "serialport"}, "serialport", "/dev/ttyUSB3"},
        {{"--port", "/dev/ttyUSB3"}, "serialport", "/dev/ttyUSB3"},
        {{"--provider", "virtual"}, "virtual", ""},
        {{"--virtual-board=fw=4.1", "--provider", "virtual"}, "virtual", "fw=4.1"},
    };
    for (const auto& c : cases) {
        const auto choice = session::chooseProvider(parse(c.args, nullptr));
        EXPECT_EQ(choice.name, c.name) << c.args[0];
        EXPECT_EQ(choice.options, c.options) << c.args[0];
    }
}

TEST(CommonOptionsTest, LatencyTimerFrom1To255Ms)
{
    EXPECT_EQ(parse({}, nullptr).latencyTimerMs, 1);
    EXPECT_EQ(parse({"--latency-timer", "16"}, nullptr).latencyTimerMs, 16);
    EXPECT_EQ(parse({"--latency-timer=255"}, nullptr).latencyTimerMs, 255);
    // 0 and 256 lie just outside the range, and 16ms shows that a number followed by other text is
    // refused, not read as 16.
    for (const char* bad : {"0", "256", "-1", "16ms", ""})
        EXPECT_THROW(parse({"--latency-timer", bad}, nullptr), session::UsageError) << bad;
}

TEST(CommonOptionsTest, RestoreModeAllOrChangedByDefault)
{
    using update::RestoreMode;
    EXPECT_EQ(parse({}, nullptr).restoreMode, RestoreMode::Changed);
    EXPECT_EQ(parse({"--restore-mode", "all"}, nullptr).restoreMode, RestoreMode::All);
    EXPECT_EQ(parse({"--restore-mode=changed"}, nullptr).restoreMode, RestoreMode::Changed);
    // ALL is refused although all is accepted, so letter case matters.
    for (const char* bad : {"ALL", "some", ""})
        EXPECT_THROW(parse({"--restore-mode", bad}, nullptr), session::UsageError) << bad;
    // Here the value is missing altogether, unlike the empty string in the loop above.
    EXPECT_THROW(parse({"--restore-mode"}, nullptr), session::UsageError);
}

TEST(CommonOptionsTest, BadValuesAreUsageErrors)
{
    // Three kinds of mistakes: values that are missing or empty, values that are malformed, too
    // large for a 32-bit int or unknown, and options that contradict each other, such as a port
    // with the virtual board. The conflicts already surface while parsing, since chooseProvider is
    // not called here.
    const std::vector<std::vector<std::string>> bad = {
        {"--app-dir"}, {"--port"}, {"--port="}, {"--device", "-1"}, {"--device", "1x"}, {"--device", "99999999999"},
        {"--port", "/dev/ttyUSB0", "--virtual-board"}, {"--provider"}, {"--provider", "libftdi"},
        {"--provider", "d2xx", "--port", "/dev/ttyUSB0"}, {"--virtual-board", "--provider", "d2xx"}};
    for (const auto& args : bad)
        EXPECT_THROW(parse(args, nullptr), session::UsageError) << args[0];
}

}  // namespace
