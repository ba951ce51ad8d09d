// Event notification: the event thread's passes, the hidden window's
// procedure, and starting and stopping comm events on a wrapper.
#include "tests/support/FakeFtdi.h"
#include "usb/FTDIthread.h"
#include "usb/bsearchtree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeFtdi;
using usb::tftdichip;
using usb::tftdithread;

// Waits (really) until `done` holds; false after five seconds.
template <class Pred>
bool eventually(Pred done)
{
    // The event thread is a real thread, so the limit is real time, taken from a clock that does
    // not jump when the system time is set.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The predicate is tested before the deadline, so a condition that already holds returns
    // without sleeping. It runs again on each turn, which lets callers pump the window queue
    // inside it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A fake whose FT_GetStatus works `okCalls` times and then fails for good.
class FailingStatusFake : public FakeFtdi {
public:
    explicit FailingStatusFake(int okCalls) : okCalls_(okCalls) {}
    usb::FT_STATUS FT_GetStatus(usb::FT_HANDLE h, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* ev) override
    {
        // fetch_sub returns the value from before the subtraction. With okCalls 1 the first call
        // sees 1 and passes, the second sees 0 and fails; later ones see negative numbers, so the
        // failure is permanent.
        if (okCalls_.fetch_sub(1) <= 0) {
            failWith("FT_GetStatus", usb::FT_IO_ERROR);
        }
        // The failing call is forwarded too, so the base class reports the error and counts the
        // call like a successful one.
        return FakeFtdi::FT_GetStatus(h, rx, tx, ev);
    }

private:
    // Atomic because the event thread makes status queries while the test runs on its own thread.
    std::atomic<int> okCalls_;
};

// What the wrapper's handlers have seen. Assigning an empty value starts a new round.
struct Received {
    std::vector<std::int32_t> data;  // datalength of each receive call
    int sendQueueEmpty = 0;
    int errors = 0;
    // The thread each receive handler ran on; the other two handlers do not record theirs.
    std::vector<std::thread::id> threads;
};

// A wrapper opened on a fake device, with handlers that record into got. Tests either step a
// suspended thread pass by pass, which makes the posted messages exactly predictable, or start the
// real one and wait with eventually. In both cases the thread only posts; handlers run when the
// test processes the window queue.
class EventTest : public ::testing::Test {
protected:
    // A derived fixture can hand in a fake with scripted failures. The wrapper is built from the
    // member, since the parameter has been moved from by then.
    explicit EventTest(std::shared_ptr<FakeFtdi> f = std::make_shared<FakeFtdi>()) : fake(std::move(f)), chip(fake)
    {
        fake->addDevice({"QV7A0001", "QV7 USB"});
        EXPECT_TRUE(chip.openDeviceBySerial("QV7A0001"));
        chip.setupCommEvents(
            [this](tftdichip& c, std::int32_t n) {
                EXPECT_EQ(&c, &chip);
                got.data.push_back(n);
                got.threads.push_back(std::this_thread::get_id());
            },
            [this](tftdichip&) { ++got.sendQueueEmpty; }, [this](tftdichip&) { ++got.errors; });
    }
    ~EventTest() override
    {
        // Closing a device that is not open raises, and some tests close it themselves.
        if (chip.fconnected) chip.closeDevice();
    }

    // A thread that never runs on its own: the test steps its passes.
    std::unique_ptr<tftdithread> steppedThread()
    {
        // Created suspended, the thread gets by hand what it otherwise takes from its owner. Its
        // handler copies decide whether a message is posted; the wrapper's own handlers are the
        // ones called later. Clearing a copy therefore stops the posting without touching the
        // wrapper.
        auto t = std::make_unique<tftdithread>(true);
        t->e_onReceiveData = chip.e_onReceiveData;
        t->e_onSendQueueEmpty = chip.e_onSendQueueEmpty;
        t->e_onError = chip.e_onError;
        t->ftdiclass = &chip;
        t->window = &window;
        return t;
    }
    // Numbers of the messages waiting in the window queue, which is emptied.
    std::vector<std::uint32_t> takeMessages()
    {
        std::vector<std::uint32_t> numbers;
        // A collecting procedure replaces the real one for this one run, so no handler is called.
        // The real one must go back afterwards, or later messages would never reach the handlers.
        window.setProcedure([&](const platform::WindowMessage& m) {
            numbers.push_back(m.number);
            // The message carries only the wrapper's address; the window procedure uses it to look
            // the wrapper up.
            EXPECT_EQ(m.lparam, reinterpret_cast<std::uintptr_t>(&chip));
            EXPECT_EQ(m.wparam, 0u);
        });
        window.processPendingMessages();
        window.setProcedure(&usb::eventWindowProcedure);
        return numbers;
    }
    void write(const char* text)
    {
        std::uint32_t n = 0;
        ASSERT_TRUE(chip.write(text, static_cast<std::uint32_t>(std::strlen(text)), n));
    }

    // Members are destroyed in reverse order, so the wrapper goes first, while the hidden window
    // and the queue its thread posts to still exist.
    platform::QueuedWindowThread window;
    usb::EventWindowScope hiddenWindow{window};
    std::shared_ptr<FakeFtdi> fake;
    tftdichip chip;
    Received got;
    // Stays null: passes stepped by hand get no notification event and work from the status alone.
    std::shared_ptr<platform::EventObject> noEvent;
};

using Passes = std::vector<std::uint32_t>;

TEST_F(EventTest, SendQueueEmptyIsPostedOncePerBurstOfWrites)
{
    auto t = steppedThread();
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{});  // nothing written yet

    // Both writes set the same flag, so the burst can give one message at most.
    write("1");
    write("2");
    fake->setTxQueueCount(2);  // still leaving the chip
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{});
    fake->setTxQueueCount(0);
    EXPECT_TRUE(t->pass(noEvent));
    // The pass before took the flag, so this one finds the queue empty but has nothing left to
    // announce.
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{usb::kMsgSendQueueEmpty});
    EXPECT_FALSE(chip.dataHasBeenSent.load());

    // Received bytes or a modem-status event hold the message back.
    write("3");
    fake->deliver("x");
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{usb::kMsgDataReceived});
    std::uint32_t n = 0;
    char b;
    // Reading the byte removes the first obstacle, so that the next pass is held back by the
    // modem-status event alone. The flag has to survive both passes for the message to come at the
    // end.
    chip.read(&b, 1, n);
    fake->setEventWord(usb::FT_EVENT_MODEM_STATUS);
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{});
    fake->setEventWord(0);
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(takeMessages(), Passes{usb::kMsgSendQueueEmpty});

    // Without a handler the flag is consumed all the same, and nothing is posted.
    t->e_onSendQueueEmpty = nullptr;
    write("4");
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_FALSE(chip.dataHasBeenSent.load());
    EXPECT_EQ(takeMessages(), Passes{});
}

TEST_F(EventTest, ReceiveIsPostedEveryPassWhileBytesWait)
{
    // A stepped thread does not register its wrapper as startCommEvents does, and the window
    // procedure ignores messages for unregistered ones.
    usb::registerChip(usb::chipKey(&chip), &chip);
    auto t = steppedThread();
    fake->deliver("abc");
    EXPECT_TRUE(t->pass(noEvent));
    // The handler records the count without reading, so the 3 bytes stay queued and the next 2
    // make it 5.
    window.processPendingMessages();
    fake->deliver("de");
    EXPECT_TRUE(t->pass(noEvent));
    window.processPendingMessages();
    EXPECT_EQ(got.data, (std::vector<std::int32_t>{3, 5}));  // the count waiting when handled

    // A message handled after the queue has been emptied calls nothing.
    EXPECT_TRUE(t->pass(noEvent));
    ASSERT_EQ(window.pendingCount(), 1u);
    char buffer[8];
    std::uint32_t n = 0;
    // Reads all 5 bytes while the message is still pending. The procedure asks for the count
    // again, finds 0 and skips the handler.
    chip.read(buffer, 5, n);
    window.processPendingMessages();
    EXPECT_EQ(got.data.size(), 2u);

    // Without the thread's copy of the handler nothing is posted.
    t->e_onReceiveData = nullptr;
    fake->deliver("f");
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(window.pendingCount(), 0u);
    usb::unregisterChip(usb::chipKey(&chip));
}

TEST_F(EventTest, FailingStatusQueryPostsTheErrorEveryPass)
{
    usb::registerChip(usb::chipKey(&chip), &chip);
    auto t = steppedThread();
    write("1");  // an error pass must not consume the sent flag either
    fake->failWith("FT_GetStatus", usb::FT_IO_ERROR);
    // The failure was set without a count, so it lasts: three passes give three messages. Each
    // pass still answers true, so a failed status query does not end the thread.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(t->pass(noEvent));
    window.processPendingMessages();
    EXPECT_EQ(got.errors, 3);
    EXPECT_TRUE(chip.dataHasBeenSent.load());

    t->e_onError = nullptr;
    EXPECT_TRUE(t->pass(noEvent));
    EXPECT_EQ(window.pendingCount(), 0u);
    usb::unregisterChip(usb::chipKey(&chip));
}

TEST_F(EventTest, WaitAnswersFromTheStatus)
{
    std::shared_ptr<platform::EventObject> event;
    ASSERT_TRUE(chip.createEventObject(usb::fEvent::fEventAny, event));
    struct Case {
        std::uint32_t rx, eventWord;
        bool fail;
        usb::fEvent expected;
    };
    // Order of precedence: with a byte waiting, a modem-status event still wins over it, and a
    // failed query wins over the byte as well.
    for (const Case& c : std::vector<Case>{{0, 0, false, usb::fEvent::fEventTimedOut},
                                           {1, 0, false, usb::fEvent::fEventRXChar},
                                           {1, usb::FT_EVENT_MODEM_STATUS, false, usb::fEvent::fEventModemStatus},
                                           {1, 0, true, usb::fEvent::fEventError}}) {
        // A failure set without a count would otherwise last into the next row.
        fake->clearFailures();
        fake->setEventWord(c.eventWord);
        if (c.rx) fake->deliver("x");
        if (c.fail) fake->failWith("FT_GetStatus", usb::FT_IO_ERROR);
        // Signalled beforehand, so the wait does not use up its 1000 ms. The first row still
        // answers fEventTimedOut, because the status shows neither bytes nor an event.
        fake->signalEvent();
        EXPECT_EQ(chip.waitForEventObject(event, 1000), c.expected);
        // Drops the row's byte, which would otherwise be counted in the next one.
        chip.purgeQueue(usb::fQueue::fReceiveQueue);
    }
    chip.closeEventObject(event);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(fake->notificationEvent(), nullptr);  // the library no longer signals it
}

TEST_F(EventTest, EventObjectMasks)
{
    struct Case {
        usb::fEvent event;
        std::string call;
    };
    // The masks are bits: 1 for received characters, 2 for modem status, and 1 + 2 = 3 for any.
    // fEventTimedOut names no library event and gets 3 as well.
    for (const Case& c : std::vector<Case>{{usb::fEvent::fEventRXChar, "FT_SetEventNotification(1,event)"},
                                           {usb::fEvent::fEventModemStatus, "FT_SetEventNotification(2,event)"},
                                           {usb::fEvent::fEventAny, "FT_SetEventNotification(3,event)"},
                                           {usb::fEvent::fEventTimedOut, "FT_SetEventNotification(3,event)"}}) {
        // Closing the event object makes a notification call of its own, which must not show up in
        // the next round's record.
        fake->clearRecord();
        std::shared_ptr<platform::EventObject> event;
        EXPECT_TRUE(chip.createEventObject(c.event, event));
        EXPECT_NE(event, nullptr);
        EXPECT_EQ(fake->callTexts("FT_SetEventNotification"), std::vector<std::string>{c.call});
        chip.closeEventObject(event);
    }
    // The library refuses once: the caller gets false and no half-made event object.
    fake->failWith("FT_SetEventNotification", usb::FT_NOT_SUPPORTED, 1);
    std::shared_ptr<platform::EventObject> event;
    EXPECT_FALSE(chip.createEventObject(usb::fEvent::fEventAny, event));
    EXPECT_EQ(event, nullptr);
}

TEST_F(EventTest, HiddenWindowCallsOnlyRegisteredWrappersHandlers)
{
    const auto lparam = reinterpret_cast<std::uintptr_t>(&chip);
    fake->deliver("ab");
    for (std::uint32_t m : {usb::kMsgDataReceived, usb::kMsgSendQueueEmpty, usb::kMsgError})
        window.postMessage({m, 0, lparam});
    window.processPendingMessages();  // not registered
    EXPECT_TRUE(got.data.empty());
    EXPECT_EQ(got.sendQueueEmpty + got.errors, 0);

    usb::registerChip(usb::chipKey(&chip), &chip);
    // The last two numbers belong to none of the three messages, so every handler must still have
    // been called exactly once.
    for (std::uint32_t m : {usb::kMsgDataReceived, usb::kMsgSendQueueEmpty, usb::kMsgError, 0x8004u, 0x8000u})
        window.postMessage({m, 0, lparam});
    window.processPendingMessages();
    EXPECT_EQ(got.data, std::vector<std::int32_t>{2});
    EXPECT_EQ(got.sendQueueEmpty, 1);
    EXPECT_EQ(got.errors, 1);

    // A failing queue query calls nothing; unset handlers are skipped.
    fake->failWith("FT_GetQueueStatus", usb::FT_IO_ERROR, 1);
    window.postMessage({usb::kMsgDataReceived, 0, lparam});
    chip.setupCommEvents(nullptr, nullptr, nullptr);
    window.postMessage({usb::kMsgSendQueueEmpty, 0, lparam});
    window.postMessage({usb::kMsgError, 0, lparam});
    window.processPendingMessages();
    EXPECT_EQ(got.data.size(), 1u);
    EXPECT_EQ(got.sendQueueEmpty, 1);
    EXPECT_EQ(got.errors, 1);
    usb::unregisterChip(usb::chipKey(&chip));
}

TEST_F(EventTest, StartAndStopAnswerFalseTheSecondTime)
{
    EXPECT_TRUE(chip.startCommEvents());
    EXPECT_FALSE(chip.startCommEvents());
    EXPECT_NE(chip.thread, nullptr);
    // The wrapper is registered just as long as its events run; the lookup after the stop gives
    // null.
    EXPECT_EQ(usb::lookupChip(usb::chipKey(&chip)), &chip);
    EXPECT_TRUE(chip.stopCommEvents());
    EXPECT_FALSE(chip.stopCommEvents());
    EXPECT_EQ(chip.thread, nullptr);
    EXPECT_EQ(usb::lookupChip(usb::chipKey(&chip)), nullptr);
    EXPECT_TRUE(chip.startCommEvents());  // and again after a stop
    EXPECT_TRUE(chip.stopCommEvents());
}

TEST_F(EventTest, RunningThreadDeliversOnTheWindowThread)
{
    for (bool notificationWorks : {true, false}) {
        got = {};
        fake->clearRecord();
        // Only the one notification call fails. Starting must succeed all the same, and the thread
        // then has to find the bytes without a library event.
        if (!notificationWorks) fake->failWith("FT_SetEventNotification", usb::FT_NOT_SUPPORTED, 1);
        fake->deliver("hello");
        ASSERT_TRUE(chip.startCommEvents());
        EXPECT_TRUE(eventually([&] {
            window.processPendingMessages();
            return !got.data.empty();
        })) << "notification " << notificationWorks;
        EXPECT_TRUE(chip.stopCommEvents());
        EXPECT_EQ(got.data.front(), 5);
        // The handler ran inside processPendingMessages, hence on the test's thread and not on the
        // event thread.
        EXPECT_EQ(got.threads.front(), std::this_thread::get_id());
        // Bytes left over would make the second round start with 10 instead of 5.
        chip.purgeQueue(usb::fQueue::fAll);
    }
}

TEST_F(EventTest, MessagePostedJustBeforeStopCallsNothing)
{
    fake->deliver("abc");
    ASSERT_TRUE(chip.startCommEvents());
    // Only looks at the queue and does not process it, so the message is still there when the
    // events stop.
    ASSERT_TRUE(eventually([&] { return window.pendingCount() > 0; }));
    ASSERT_TRUE(chip.stopCommEvents());
    // Stopping does not remove the message. It is the missing registration that keeps it from
    // reaching a handler.
    ASSERT_GT(window.pendingCount(), 0u);
    window.processPendingMessages();
    EXPECT_TRUE(got.data.empty());
}

TEST_F(EventTest, ClosingTheDeviceStopsEventsBeforeItCloses)
{
    ASSERT_TRUE(chip.startCommEvents());
    // Waits until the thread has really made a pass, so that the close meets running events.
    ASSERT_TRUE(eventually([&] { return fake->callCount("FT_GetStatus") > 0; }));
    chip.closeDevice();
    EXPECT_EQ(chip.thread, nullptr);
    EXPECT_EQ(usb::lookupChip(usb::chipKey(&chip)), nullptr);
    const auto calls = fake->callTexts();
    ASSERT_GE(calls.size(), 2u);
    // The notification is switched off while the handle is still valid; FT_Close must be the last
    // call.
    EXPECT_EQ(calls[calls.size() - 2], "FT_SetEventNotification(0,null)");
    EXPECT_EQ(calls.back(), "FT_Close()");
}

TEST_F(EventTest, DestroyingTheWrapperStopsEventsAndLeavesTheDeviceOpen)
{
    auto other = std::make_unique<tftdichip>(fake);
    fake->addDevice({"QV7A0002", "QV7 USB 2"});
    ASSERT_TRUE(other->openDeviceBySerial("QV7A0002"));
    ASSERT_TRUE(other->startCommEvents());
    // The key is made from the pointer, so it has to be taken before the wrapper is destroyed.
    const std::string key = usb::chipKey(other.get());
    other.reset();
    EXPECT_EQ(usb::lookupChip(key), nullptr);
    EXPECT_TRUE(fake->isOpen("QV7A0002"));
}

TEST_F(EventTest, ThreadCreatedRunningIsSafe)
{
    // Without an owner it ends at once, touching nothing.
    tftdithread ownerless(false);
    EXPECT_TRUE(eventually([&] { return ownerless.finished(); }));
    EXPECT_EQ(window.pendingCount(), 0u);

    // With one it has its owner, handlers and window before it starts.
    fake->deliver("hi");
    usb::registerChip(usb::chipKey(&chip), &chip);
    {
        // The block destroys the thread before its wrapper is unregistered.
        tftdithread running(false, &chip);
        EXPECT_TRUE(eventually([&] {
            window.processPendingMessages();
            return !got.data.empty();
        }));
    }
    usb::unregisterChip(usb::chipKey(&chip));
    EXPECT_EQ(got.data.front(), 2);
}

// Events started on a wrapper that is opened only afterwards: the thread
// reads fhandle in every pass while the open writes it (ThreadSanitizer
// builds check that this is no data race).
TEST_F(EventTest, EventsStartedBeforeTheOpenSeeTheNewHandle)
{
    fake->addDevice({"QV7A0002", "QV7 USB 2"});
    tftdichip late(fake);
    std::atomic<int> received{0};
    late.setupCommEvents([&](tftdichip&, std::int32_t) { ++received; }, nullptr, nullptr);
    ASSERT_TRUE(late.startCommEvents());
    // More than two queries mean that passes were already running before the device was opened.
    ASSERT_TRUE(eventually([&] { return fake->callCount("FT_GetStatus") > 2; }));
    ASSERT_TRUE(late.openDeviceBySerial("QV7A0002"));
    fake->deliver("x");
    EXPECT_TRUE(eventually([&] {
        window.processPendingMessages();
        return received > 0;
    }));
    // Stops the events while received still exists: declared after the wrapper, it is destroyed
    // before it.
    late.closeDevice();
}

class SendQueueFailure : public EventTest {
protected:
    // The wait's status query succeeds once; the send-queue query after it fails.
    SendQueueFailure() : EventTest(std::make_shared<FailingStatusFake>(1)) {}
};

TEST_F(SendQueueFailure, EndsThePassesForGoodWhileStopStillEndsTheThread)
{
    auto t = steppedThread();
    // False ends the thread's loop for good, unlike a failure of the wait's own query, after which
    // passes go on.
    EXPECT_FALSE(t->pass(noEvent));

    // A fake of its own, because the pass above has used up the fixture's one good status query.
    auto running = std::make_shared<FailingStatusFake>(1);
    running->addDevice({"QV7A0003", "QV7 USB 3"});
    tftdichip other(running);
    ASSERT_TRUE(other.openDeviceBySerial("QV7A0003"));
    other.setupCommEvents(nullptr, nullptr, [this](tftdichip&) { ++got.errors; });
    ASSERT_TRUE(other.startCommEvents());
    // The thread ends by itself here; nobody has asked it to stop yet.
    ASSERT_TRUE(eventually([&] { return other.thread->finished(); }));
    EXPECT_EQ(running->callCount("FT_GetStatus"), 2);  // one pass, no error message
    EXPECT_EQ(window.pendingCount(), 0u);
    // A thread that has already ended still counts as started, so the stop answers true and
    // releases it.
    EXPECT_TRUE(other.stopCommEvents());
    EXPECT_EQ(other.thread, nullptr);
}

}  // namespace
