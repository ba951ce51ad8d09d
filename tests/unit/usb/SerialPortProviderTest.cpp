// The serialport provider on Linux, against pseudo-terminal pairs (our side
// opens the slave as it would open /dev/ttyUSBn; the test plays the cable's
// far end on the master) and a made-up sysfs tree.
#include "usb/FTDIchip.h"
#include "usb/providers/SerialPortProvider.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The predicate runs at least once and again after each pause, so it may gather data as it goes.
// The deadline is looked at only after a failed try, which lets a condition that already holds
// succeed at once.
template <class Pred>
bool eventually(Pred done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A pseudo-terminal pair; the master is the far end of the line.
class Pty {
public:
    // path_ is set only if the master opened and both grantpt() and unlockpt() succeeded, since
    // the slave cannot be opened before that. On failure it stays empty and ok() reports it.
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
        // With a non-blocking master, a read with nothing waiting returns an error at once, so
        // receive() can poll and give up at its deadline instead of hanging.
        if (master_ >= 0) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { closeMaster(); }
    const std::string& path() const { return path_; }
    bool ok() const { return master_ >= 0 && !path_.empty(); }
    // A failed ASSERT leaves this method but not the test that called it; the test runs on with
    // the failure recorded.
    void send(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Everything the far end has received within a short while.
    std::string receive(std::size_t expected)
    {
        std::string got;
        // The result of the wait is ignored on purpose: after five seconds the bytes so far are
        // returned, and the caller's comparison shows what is missing. More than `expected` may
        // come back, as each read takes up to 256 bytes.
        eventually([&] {
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            return got.size() >= expected;
        });
        return got;
    }
    termios settings() const
    {
        termios t{};
        ::tcgetattr(master_, &t);  // the slave's settings, read through the master
        return t;
    }
    void closeMaster()
    {
        // Setting the descriptor to -1 makes a second call harmless. A test may pull the cable
        // itself, and the destructor then must not close a number that has since been given to
        // another file.
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// A failed status call is recorded as a test failure and answers 0, so a loop waiting for a count
// above 0 simply goes on until its deadline.
std::uint32_t waiting(usb::tftdichip& chip)
{
    std::uint32_t n = 0;
    EXPECT_TRUE(chip.getReceiveQueueStatus(n));
    return n;
}

// `chip` starts out null and each test makes its own. Members are destroyed in reverse order, so
// the chip goes before the provider, and the provider before the terminal it was given.
class SinglePort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        dll = usb::createSerialPortProvider({pty.path()});
    }
    void TearDown() override
    {
        // Tests may leave the device open, even by an ASSERT that returns early, so it is closed
        // here while the provider and the terminal still exist.
        if (chip && chip->fconnected) chip->closeDevice();
    }

    Pty pty;
    std::shared_ptr<usb::FTDIdll> dll;
    std::unique_ptr<usb::tftdichip> chip;
};

TEST_F(SinglePort, IsTheOnlyDeviceAndTheOnlyPort)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip->createDeviceInfoList(count, list));
    ASSERT_EQ(count, 1u);
    // A given port has no USB serial number of its own to show here, so it is listed as "PORT0",
    // the name the other tests open it by.
    EXPECT_STREQ(list[0].serialNumber, "PORT0");
    EXPECT_EQ(std::string(list[0].description), "Serial port " + pty.path());
    chip->destroyDeviceInfoList(list);
    EXPECT_EQ(dll->devicePortName(0), pty.path());
    EXPECT_EQ(dll->devicePortName(1), "");
    EXPECT_EQ(dll->deviceProblem().what, "");
    EXPECT_EQ(dll->portName(0), pty.path());
    EXPECT_EQ(dll->portName(1), "");
    EXPECT_EQ(dll->probePort(0), 0);
    // Past the one port the name is empty and the probe answers an errno value, while 0 means that
    // the port is there and free.
    EXPECT_EQ(dll->probePort(1), ENOENT);
}

TEST(SerialPortGiven, ARelativeOrLinkedPortIsTakenAtTheAbsolutePlaceItNames)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // The process number in the folder name keeps test programs running side by side out of each
    // other's way.
    const fs::path folder = fs::temp_directory_path() / ("qv7_port_link_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::create_symlink(pty.path(), folder / "qv7port");
    const fs::path before = fs::current_path();
    // The relative names below are looked up from the working folder, so it has to be the one with
    // the link before the providers are created.
    fs::current_path(folder);
    // An existing link is followed to the terminal behind it. A missing name cannot be followed,
    // yet is still made absolute and tidied: "sub/../not-there" becomes "not-there" in this
    // folder, though "sub" does not exist either.
    struct Case {
        std::string given, taken;
    } cases[] = {{"qv7port", pty.path()},
                 {"./qv7port", pty.path()},
                 {(folder / "qv7port").string(), pty.path()},
                 {"not-there", (folder / "not-there").string()},
                 {"sub/../not-there", (folder / "not-there").string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto dll = usb::createSerialPortProvider({c.given});
        EXPECT_EQ(dll->portName(0), c.taken);
    }
    // The working folder belongs to the whole process, so it is put back for later tests and
    // before the folder is deleted. The loop uses EXPECT rather than ASSERT so that a wrong name
    // does not skip this.
    fs::current_path(before);
    fs::remove_all(folder);
}

TEST_F(SinglePort, BytesBothWaysWithQueueStatusAndPurge)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    ASSERT_TRUE(chip->setBaudRate(usb::fBaudRate::fBaud57600));
    ASSERT_TRUE(chip->setDataCharacteristics(usb::fWordLength::fBits8, usb::fStopBits::fStopBits1,
                                             usb::fParity::fParityNone));
    ASSERT_TRUE(chip->setFlowControl(usb::fFlowControl::fFlowNone, 0, 0));
    const termios t = pty.settings();
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B57600));
    // Comparing the masked flags with CS8 alone checks four things at once: eight data bits, one
    // stop bit (no CSTOPB), no parity and no hardware flow control.
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS), tcflag_t(CS8));

    // Out: every byte as written, none translated (CR stays CR, 0xFF and 0 pass).
    const std::string out("253\r\xFF\x00\n", 7);
    std::uint32_t n = 0;
    // The length is given as a number because the text holds a zero byte: "253\r" is 4 bytes, and
    // 0xFF, 0 and the line feed make 7.
    ASSERT_TRUE(chip->write(out.data(), 7, n));
    EXPECT_EQ(n, 7u);
    // A terminal left to its usual output processing would send the line feed as CR LF, and the
    // comparison would fail on the extra byte.
    EXPECT_EQ(pty.receive(7), out);
    // Starting from 99 shows that the call really stored the 0, since an untouched variable would
    // fail the check.
    std::uint32_t tx = 99;
    EXPECT_TRUE(chip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 0u);

    // In: the queue status counts what has arrived; reading takes it.
    EXPECT_EQ(waiting(*chip), 0u);
    pty.send("3.61\r");
    // The count is polled because the bytes need not be readable the moment the far end's write
    // returns. "3.61\r" makes 5, and it is counted without a line feed, so the port does not wait
    // for whole lines.
    ASSERT_TRUE(eventually([&] { return waiting(*chip) == 5; }));
    char buffer[16] = {};
    ASSERT_TRUE(chip->read(buffer, 5, n));
    EXPECT_EQ(std::string(buffer, n), "3.61\r");
    EXPECT_EQ(waiting(*chip), 0u);
    // Asking for more than is there answers what is there, at once.
    pty.send("ab");
    ASSERT_TRUE(eventually([&] { return waiting(*chip) == 2; }));
    ASSERT_TRUE(chip->read(buffer, 10, n));
    EXPECT_EQ(n, 2u);

    pty.send("garbage");
    // The 7 bytes must be seen to arrive before the purge. Otherwise an empty queue afterwards
    // could merely mean that they had not come yet. The single "x" before the reset is waited for
    // in the same way.
    ASSERT_TRUE(eventually([&] { return waiting(*chip) == 7; }));
    EXPECT_TRUE(chip->purgeQueue(usb::fQueue::fReceiveQueue));
    EXPECT_EQ(waiting(*chip), 0u);
    pty.send("x");
    ASSERT_TRUE(eventually([&] { return waiting(*chip) == 1; }));
    EXPECT_TRUE(chip->resetDevice());  // a reset flushes both queues
    EXPECT_EQ(waiting(*chip), 0u);
}

TEST_F(SinglePort, OurOpenPortProbesBusyAndCannotBeOpenedTwice)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    // Either refusal will do: on Linux a lock held on the file answers EWOULDBLOCK, and a terminal
    // in exclusive mode answers EBUSY.
    const int busy = dll->probePort(0);
    EXPECT_TRUE(busy == EWOULDBLOCK || busy == EBUSY) << busy;
    // Present here means that the port can be opened now, so our own open device hides it until
    // closeDevice().
    EXPECT_FALSE(chip->isPresentBySerial("PORT0"));
    // The second chip shares the provider with the first, so the port is refused within one
    // process too, and deviceProblem() then holds the reason as text for the user.
    usb::tftdichip second(dll);
    EXPECT_FALSE(second.openDeviceBySerial("PORT0"));
    EXPECT_EQ(dll->deviceProblem().what, "port " + pty.path() + " is in use by another program");

    chip->closeDevice();
    EXPECT_EQ(dll->probePort(0), 0);
    EXPECT_TRUE(chip->isPresentBySerial("PORT0"));
}

TEST_F(SinglePort, SettingsTheDriverCannotMakeAreRefused)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    // A refused setting comes back as false and leaves the device open: the data characteristics
    // set further down still reach the driver.
    EXPECT_FALSE(chip->setBaudRate(usb::fBaudRate::fBaud14400));  // termios has no such rate
    EXPECT_FALSE(chip->setBaudRateEx(12345));
    EXPECT_FALSE(chip->setFlowControl(usb::fFlowControl::fFlowDTRDSR, 0, 0));
    EXPECT_FALSE(chip->cycleDevice());
    std::shared_ptr<platform::EventObject> event;
    EXPECT_FALSE(chip->createEventObject(usb::fEvent::fEventAny, event));
    EXPECT_TRUE(chip->setDataCharacteristics(usb::fWordLength::fBits7, usb::fStopBits::fStopBits2,
                                             usb::fParity::fParityEven));
    // A pseudo-terminal keeps 8 data bits without parity whatever it is told;
    // the stop bits show that the setting reached the driver.
    EXPECT_NE(pty.settings().c_cflag & CSTOPB, 0u);
    EXPECT_TRUE(chip->setDataCharacteristics(usb::fWordLength::fBits8, usb::fStopBits::fStopBits1,
                                             usb::fParity::fParityNone));
    // Going back to one stop bit shows that the flag is also cleared, not just added to what was
    // set before.
    EXPECT_EQ(pty.settings().c_cflag & CSTOPB, 0u);
}

TEST_F(SinglePort, APseudoTerminalHasNoLatencyTimerAndTheAdviceNamesTheUdevRule)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    EXPECT_FALSE(chip->setLatencyTimer(1));  // no sysfs attribute, no low-latency flag
    // Only the path of the rule is looked for, so the wording around it may change freely.
    EXPECT_NE(dll->latencyTimerAdvice().find("/usr/lib/udev/rules.d/60-qv7flash.rules"), std::string::npos);
}

TEST_F(SinglePort, AReadWithATimeOutReturnsAsSoonAsTheByteIsThere)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    // The read may wait 5000 ms but the byte comes after about 20 ms. The 4 second limit below
    // lies between the two, with room for a slow machine, and still tells a prompt return from a
    // full time-out.
    ASSERT_TRUE(chip->setTimeouts(5000, 1000));
    std::thread farEnd([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.send("A");
    });
    char b = 0;
    std::uint32_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    // This is an EXPECT because an ASSERT would return before the join, and destroying a thread
    // that has not been joined ends the whole program.
    EXPECT_TRUE(chip->read(&b, 1, n));
    const auto took = std::chrono::steady_clock::now() - start;
    farEnd.join();
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(b, 'A');
    EXPECT_LT(took, std::chrono::seconds(4)) << "the read waited out its time-out instead of the byte";
}

TEST_F(SinglePort, APortThatVanishesFailsInsteadOfHanging)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    // With its only master descriptor closed, the kernel hangs up the slave that the chip still
    // holds open. The calls below must each report failure rather than wait or answer an empty
    // queue.
    pty.closeMaster();  // the cable is pulled
    std::uint32_t n = 0;
    EXPECT_FALSE(chip->getReceiveQueueStatus(n));
    EXPECT_FALSE(chip->getSendQueueStatus(n));
    EXPECT_FALSE(chip->write("253\r", 4, n));
    char buffer[4];
    EXPECT_FALSE(chip->read(buffer, 4, n));
    // Closing has to come back as well, although the port behind the handle is gone.
    chip->closeDevice();

    // Gone from the enumeration and from the port namespace, unless another
    // program (a test running beside this one) was given the same
    // pseudo-terminal number meanwhile: then the port is there again.
    std::uint32_t count = 9;
    usb::pftdiDeviceList list = nullptr;
    // The enumeration itself succeeds; a vanished port shows as a count of 0, and starting from 9
    // proves that it was stored.
    EXPECT_TRUE(chip->createDeviceInfoList(count, list));
    if (fs::exists(pty.path())) GTEST_SKIP() << pty.path() << " was taken by another program after the pull";
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(chip->openDeviceBySerial("PORT0"));
    EXPECT_NE(dll->probePort(0), 0);
}

// A sysfs tree with two FTDI cables, a cable of another vendor and a
// built-in serial port; the FTDI cable ttyUSB0's device node is a pty.
TEST(SerialPortProvider, APortThatDoesNotExistIsNamedAsSuch)
{
    const std::string path = "/dev/qv7-no-such-port";
    const auto dll = usb::createSerialPortProvider({path});
    std::uint32_t count = 7;
    // A missing port is no error of the enumeration: it answers FT_OK with a count of 0, and the
    // reason has to be asked for through deviceProblem().
    EXPECT_EQ(dll->FT_CreateDeviceInfoList(&count), usb::FT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dll->deviceProblem().what, "port " + path + " does not exist");
}

// Of the three USB ports only ttyUSB0 gets a node in the made-up dev folder. ttyUSB1 and ttyUSB10
// exist in sysfs alone, which lets the tests tell a cable that is listed from one that can be
// opened.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        // mkdtemp() writes the final name over the X's, so this must be a writable array, and root
        // can be taken from it only after the call.
        char dirTemplate[] = "/tmp/qv7-sysfs-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        root = dirTemplate;
        usbDevice("usb1/1-1", "0403", "6001", "0600", "A50285BI", "FT232R USB UART", 1, 5, "ttyUSB0");
        usbDevice("usb1/1-2", "10c4", "ea60", "0100", "0001", "CP2102", 1, 6, "ttyUSB1");
        usbDevice("usb2/2-1", "0403", "6010", "0700", "FT2232H-B", "Dual RS232-HS", 2, 3, "ttyUSB10");
        fs::create_directories(root / "sys/devices/platform/serial8250/tty/ttyS0");
        // The link is relative to sys/class/tty, a folder the usbDevice() calls above have
        // created, so it has to come after them.
        fs::create_directory_symlink("../../devices/platform/serial8250/tty/ttyS0", root / "sys/class/tty/ttyS0");
        fs::create_directories(root / "dev");
        fs::create_symlink(pty.path(), root / "dev/ttyUSB0");
        // An empty port asks for the enumeration instead of one given port; the other two values
        // take the place of /sys and /dev.
        dll = usb::createSerialPortProvider({"", (root / "sys").string(), (root / "dev").string()});
    }
    // remove_all() deletes symbolic links themselves and does not follow them, so the terminal
    // behind dev/ttyUSB0 is left alone.
    void TearDown() override { fs::remove_all(root); }

    // Lays a cable out as the kernel does. For "usb1/1-1" and ttyUSB0 the class entry's `device`
    // link leads to usb1/1-1/1-1:1.0/ttyUSB0, while idVendor, serial and the others lie in
    // usb1/1-1, two levels up. A provider has to climb from the tty to find them.
    void usbDevice(const std::string& at, const char* vid, const char* pid, const char* bcd, const char* serial,
                   const char* product, int bus, int dev, const std::string& tty)
    {
        const fs::path device = root / "sys/devices" / at;
        const fs::path interface = device / (fs::path(at).filename().string() + ":1.0");
        fs::create_directories(interface / tty);
        const std::pair<const char*, std::string> attributes[] = {
            {"idVendor", vid}, {"idProduct", pid}, {"bcdDevice", bcd},           {"serial", serial},
            {"product", product}, {"busnum", std::to_string(bus)}, {"devnum", std::to_string(dev)},
        };
        // Each value ends in a line feed, as in the real sysfs, so the provider must strip it for
        // the serial numbers to compare equal.
        for (const auto& [name, value] : attributes) std::ofstream(device / name) << value << '\n';
        fs::create_directories(root / "sys/class/tty/" / tty);
        fs::create_directory_symlink(interface / tty, root / "sys/class/tty" / tty / "device");
    }

    Pty pty;
    fs::path root;
    std::shared_ptr<usb::FTDIdll> dll;
};

TEST_F(SysfsTree, ListsFtdiCablesWithUsbSerialAndProduct)
{
    usb::tftdichip chip(dll);
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip.createDeviceInfoList(count, list));
    // Two of four ports remain: the CP2102 has another vendor number, and ttyS0 has no USB device
    // behind it.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0].serialNumber, "A50285BI");
    EXPECT_STREQ(list[0].description, "FT232R USB UART");
    // The vendor number is the upper half and the product number the lower: 0x0403 and 0x6001 give
    // 0x04036001.
    EXPECT_EQ(list[0].id, 0x04036001u);
    EXPECT_EQ(list[0].deviceType, 5u);
    // The bus number sits above the low eight bits and the device number in them: bus 1, device 5
    // gives 0x105.
    EXPECT_EQ(list[0].locid, (1u << 8) | 5u);
    EXPECT_STREQ(list[1].serialNumber, "FT2232H-B");  // ttyUSB10 after ttyUSB0
    chip.destroyDeviceInfoList(list);
    EXPECT_EQ(dll->devicePortName(0), (root / "dev/ttyUSB0").string());
    // devicePortName() counts list entries, portName() counts ttyUSB numbers. Entry 1 is therefore
    // ttyUSB10, while port 12 has a name although no such cable exists.
    EXPECT_EQ(dll->devicePortName(1), (root / "dev/ttyUSB10").string());
    EXPECT_EQ(dll->portName(0), (root / "dev/ttyUSB0").string());
    EXPECT_EQ(dll->portName(12), (root / "dev/ttyUSB12").string());
}

// The provider opens a cable through its tty, so it names that port (the
// number in its ttyUSBn namespace) while the device is open, and only then.
TEST_F(SysfsTree, NamesThePortItOpenedTheDeviceThrough)
{
    usb::tftdichip chip(dll);
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip.createDeviceInfoList(count, list));
    chip.destroyDeviceInfoList(list);
    // The argument is the list index and the result a port number, so -1 stands for "not open" and
    // cannot be mistaken for ttyUSB0.
    EXPECT_EQ(dll->openedPortNumber(0), -1);
    ASSERT_TRUE(chip.openDeviceBySerial("A50285BI"));
    EXPECT_EQ(dll->openedPortNumber(0), 0);
    EXPECT_EQ(dll->openedPortNumber(1), -1) << "ttyUSB10 is not open";
    EXPECT_EQ(dll->openedPortNumber(2), -1) << "no such entry";
    chip.closeDevice();
    EXPECT_EQ(dll->openedPortNumber(0), -1);
}

TEST_F(SinglePort, TheGivenPortIsPortZeroWhileOpen)
{
    chip = std::make_unique<usb::tftdichip>(dll);
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip->createDeviceInfoList(count, list));
    chip->destroyDeviceInfoList(list);
    ASSERT_TRUE(chip->openDeviceBySerial("PORT0"));
    // The number fits portName() and probePort(), where a given port is also 0.
    EXPECT_EQ(dll->openedPortNumber(0), 0);
}

TEST_F(SysfsTree, TheLatencyTimerGoesToTheDriversAttributeWhereThereIsOne)
{
    // The path runs through the `device` link, so the file lies in the tty's own folder below the
    // USB interface.
    const fs::path attribute = root / "sys/class/tty/ttyUSB0/device/latency_timer";
    usb::tftdichip chip(dll);
    ASSERT_TRUE(chip.openDeviceBySerial("A50285BI"));
    EXPECT_FALSE(chip.setLatencyTimer(16)) << "an attribute the driver lacks must not be created";
    EXPECT_FALSE(fs::exists(attribute));

    // The test now creates the attribute itself, as a driver that has a latency timer would.
    std::ofstream(attribute) << "16\n";
    for (const int ms : {1, 255}) {
        EXPECT_TRUE(chip.setLatencyTimer(static_cast<std::uint8_t>(ms)));
        std::ifstream in(attribute);
        // An int is needed here, as a stream would read a std::uint8_t as a single character.
        // Reading 1 after the old 16 also shows that no digit of the old value is left.
        int written = 0;
        in >> written;
        EXPECT_EQ(written, ms);
    }
}

TEST_F(SysfsTree, OpensACableBySerialAndItsPortProbesBusy)
{
    usb::tftdichip chip(dll);
    EXPECT_EQ(dll->probePort(0), 0);
    // ttyUSB1 is in the sysfs tree but has no node in the dev folder, so the probe finds nothing
    // to open.
    EXPECT_EQ(dll->probePort(1), ENOENT);
    ASSERT_TRUE(chip.openDeviceBySerial("A50285BI"));
    const int busy = dll->probePort(0);
    EXPECT_TRUE(busy == EWOULDBLOCK || busy == EBUSY) << busy;

    usb::fDevice type{};
    std::uint16_t pid = 0, vid = 0;
    std::string serial, description;
    // The identity can only come from the made-up attributes, since the pseudo-terminal that was
    // opened knows nothing of USB.
    ASSERT_TRUE(chip.getDeviceInfo(type, pid, vid, serial, description));
    EXPECT_EQ(type, usb::fDevice::fDevice232R);
    EXPECT_EQ(vid, 0x0403);
    EXPECT_EQ(pid, 0x6001);
    EXPECT_EQ(serial, "A50285BI");
    EXPECT_EQ(description, "FT232R USB UART");

    std::uint32_t n = 0;
    // The bytes come out at the master, which shows that the node opened is the one linked as
    // dev/ttyUSB0.
    ASSERT_TRUE(chip.write("253\r", 4, n));
    EXPECT_EQ(pty.receive(4), "253\r");
    chip.closeDevice();
    EXPECT_FALSE(chip.isPresentByDescription("CP2102"));  // other vendors are not ours
    EXPECT_FALSE(chip.isPresentBySerial("FT2232H-B"));  // listed, but its node does not exist
}

}  // namespace
