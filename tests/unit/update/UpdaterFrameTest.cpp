// The updater's frame: the liveness test, the busy light and the action
// boundary.
#include "UpdaterFixture.h"

#include "platform/Errors.h"

namespace updatetest {
namespace {

// Adds a connected start to UpdaterTest. The tests call the updater directly and read the outcome
// from the form, the error tally, the prompts and the window queue.
class FrameTest : public UpdaterTest {
protected:
    // The cable is attached before connectDevice looks for it. A failed ASSERT here leaves only
    // this helper; the calling test goes on.
    void connect()
    {
        attachCable(7);
        updater_->connectDevice();
        ASSERT_TRUE(com_->Connected);
    }
};

struct PingCase {
    const char* name;
    const char* reply;  // to query 253, without CR; "" = silent
    bool alive;
};

class PingTest : public FrameTest, public ::testing::WithParamInterface<PingCase> {};

TEST_P(PingTest, OneQueryDecides)
{
    connect();
    replies["253?"] = GetParam().reply;
    // Silence is a missing entry, so the empty text just stored is taken out again.
    if (std::string(GetParam().reply).empty()) replies.erase("253?");
    // 57 is a marker that is not zero: a ping that succeeds must leave it alone, one that fails
    // must set it back to 0.
    updater_->setProgress(57);
    // Queries from connecting must not count, because the ping's traffic is compared as a whole
    // list below.
    received.clear();

    EXPECT_EQ(updater_->pingBoard(1), GetParam().alive);
    EXPECT_EQ(received, std::vector<std::string>{"253?"});
    const bool failed = !GetParam().alive;
    EXPECT_EQ(says("##### Error: No response or process timed out"), failed);
    EXPECT_EQ(tally_.count(), failed ? 1 : 0);
    if (failed) {
        EXPECT_EQ(tally_.lastKind(), board::ErrorKind::ComErr);
    }
    EXPECT_EQ(form_.progressPosition.get(), failed ? 0 : 57);
}

INSTANTIATE_TEST_SUITE_P(Replies, PingTest,
                         ::testing::Values(PingCase{"Ready", "253=1 [ready]", true},
                                           PingCase{"AnywhereInReply", "x253", true},
                                           PingCase{"Silent", "", false},
                                           PingCase{"OtherNumber", "254=1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, PingWithoutOpenDeviceFailsAfterItsQueries)
{
    // connect() is not called here. A tally kept per query would read 3 instead of 1.
    EXPECT_FALSE(updater_->pingBoard(3));
    EXPECT_EQ(tally_.count(), 1);  // one ComErr for the whole test, not one per query
}

TEST_F(FrameTest, BusyLightGoesDarkAtTheEleventhTick)
{
    EXPECT_EQ(form_.ledColor.get(), form::kLedInitial);
    updater_->markBusy();
    EXPECT_EQ(form_.ledColor.get(), form::kLedBusy);
    // Ticks 1 to 10 keep the light busy and the call after the loop is the eleventh, so a limit
    // that is one off fails on one side or the other.
    for (int tick = 1; tick <= 10; ++tick) {
        updater_->Timer1Timer();
        EXPECT_EQ(form_.ledColor.get(), form::kLedBusy) << "tick " << tick;
    }
    updater_->Timer1Timer();
    EXPECT_EQ(form_.ledColor.get(), form::kLedIdle);
    // Ticks after the light went dark must not light it again; only markBusy does.
    for (int tick = 0; tick < 5; ++tick) updater_->Timer1Timer();
    EXPECT_EQ(form_.ledColor.get(), form::kLedIdle);
    updater_->markBusy();
    EXPECT_EQ(form_.ledColor.get(), form::kLedBusy);
}

TEST_F(FrameTest, MarkBusyProcessesPendingWindowMessagesOnce)
{
    int handled = 0;
    window_.setProcedure([&](const platform::WindowMessage&) { ++handled; });
    window_.postMessage({0x8001, 0, 0});
    window_.postMessage({0x8001, 0, 0});
    updater_->markBusy();
    // Exactly 2 rules out both a lost message and one handled twice.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(window_.pendingCount(), 0u);
}

TEST_F(FrameTest, SecondActionDoesNotStartInsideARunningOne)
{
    int inner = 0;
    // Starts as true, so the false expected below can only be the refusal returned by the inner
    // runAction.
    bool innerRan = true;
    EXPECT_TRUE(updater_->runAction([&] {
        updater_->setProceed(true);
        innerRan = updater_->runAction([&] { ++inner; });
        EXPECT_TRUE(updater_->actionRunning());
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(updater_->proceed());  // the refused click changed nothing
    EXPECT_FALSE(updater_->actionRunning());
    EXPECT_TRUE(updater_->runAction([&] { ++inner; }));  // the next click works again
    EXPECT_EQ(inner, 1);
}

TEST_F(FrameTest, RuntimeErrorEndsTheActionInAnErrorBox)
{
    bool after = false;
    updater_->runAction([&] {
        // The throw leaves the body at once. runAction catches it, shows its text unchanged and
        // still clears the running state, without which later actions would be refused.
        throw platform::ConversionError("'4.x' is not a valid floating point value");
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(prompts_.errors, std::vector<std::string>{"'4.x' is not a valid floating point value"});
    EXPECT_FALSE(updater_->actionRunning());
}

TEST_F(FrameTest, CloseRequestEndsTheActionQuietlyAtItsNextWait)
{
    connect();
    int pingsAfterClose = 0;
    updater_->runAction([&] {
        // The request by itself does not interrupt: the body runs on until markBusy throws. Unlike
        // the conversion error above, this end shows no error box.
        updater_->requestAbort();
        updater_->markBusy();  // throws ActionAborted
        ++pingsAfterClose;
    });
    EXPECT_EQ(pingsAfterClose, 0);
    EXPECT_TRUE(prompts_.errors.empty());

    // delayMs ends it the same way.
    updater_->runAction([&] {
        updater_->requestAbort();
        com_->delayMs(20);
        ++pingsAfterClose;
    });
    EXPECT_EQ(pingsAfterClose, 0);
    // Outside an action a request is forgotten.
    updater_->markBusy();
}

}  // namespace
}  // namespace updatetest
