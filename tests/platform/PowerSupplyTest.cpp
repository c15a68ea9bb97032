// The power supplies read from a sysfs folder of the test's own, and low-power mode from a
// stand-in power-profiles-daemon on a private system bus.
#include "platform/linux/PowerProfilesLowPowerMode.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "platform/linux/UeventPowerSupplyMonitor.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/SysfsPowerFixture.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

namespace PowerSupplyTests {

using namespace pelmora;

using Attributes = QList<std::tuple<QString, QString, QString>>; // supply, attribute, value

// One sysfs folder and the reading it must give. Attributes are applied one by one, so a case
// lists only the files its machine has; whatever is absent stays absent from the folder.
struct ReadingCase {
    const char *name;
    Attributes attributes;
    // Filled by position: two flags, then the charge in percent, the battery's health in percent
    // and the minutes until full.
    PowerSupplyReading expected;
};

TEST(SysfsPowerSupply, ReadsTheFirstMachineBatteryAndAnyOnlineSupply)
{
    const QString bat = QStringLiteral("BAT0");
    const auto battery = [&](const QString &attribute, const QString &value) { return std::tuple{bat, attribute, value}; };
    // The first case builds on this list; the others spell out their own set, because set() only
    // adds files and an inherited one would hide that a file is meant to be missing.
    const Attributes discharging{battery("type", "Battery"), battery("capacity", "60"), battery("status", "Discharging"),
                                 {"AC", "type", "Mains"}, {"AC", "online", "0"}};
    // The expected numbers follow from the files: 42000000 of 50000000 is 84 % health; 5700
    // seconds are 95 minutes; 10000000 still to charge at a power of 10000000 takes one hour, 60
    // minutes; 2000000 of 4000000 is 50 % charge, and 4000000 of 5000000 is 80 % health. Without a
    // design value health is expected as 100, and a battery that isn't charging has 0 minutes to
    // full. In the last case BAT0 sorts first but is passed over for its Device scope.
    const QList<ReadingCase> cases{
        {"discharging, health from the energy counters",
         discharging + Attributes{battery("energy_full", "42000000"), battery("energy_full_design", "50000000")},
         {false, false, 60, 84, 0}},
        {"charging on mains with the driver's estimate",
         Attributes{battery("type", "Battery"), battery("capacity", "60"), battery("status", "Charging"),
                    battery("time_to_full_now", "5700"), {"AC", "type", "Mains"}, {"AC", "online", "1"}},
         {true, true, 60, 100, 95}},
        {"charging, time to full from energy and power",
         Attributes{battery("type", "Battery"), battery("capacity", "75"), battery("status", "Charging"),
                    battery("energy_now", "30000000"), battery("energy_full", "40000000"),
                    battery("power_now", "10000000"), {"ucsi-source-psy-1", "type", "USB"},
                    {"ucsi-source-psy-1", "online", "1"}},
         {true, true, 75, 100, 60}},
        {"a charge-counting battery without a capacity file",
         Attributes{battery("type", "Battery"), battery("status", "Not charging"), battery("charge_now", "2000000"),
                    battery("charge_full", "4000000"), battery("charge_full_design", "5000000")},
         {false, false, 50, 80, 0}},
        {"a mouse's battery is not the machine's",
         Attributes{{"BAT0", "type", "Battery"}, {"BAT0", "scope", "Device"}, {"BAT0", "capacity", "5"},
                    {"BAT0", "status", "Discharging"}, {"BAT1", "type", "Battery"}, {"BAT1", "capacity", "88"},
                    {"BAT1", "status", "Full"}},
         {false, false, 88, 100, 0}},
    };
    for (const ReadingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no file of the previous machine remains to be read.
        SysfsPowerFixture sysfs;
        for (const auto &[supply, attribute, value] : c.attributes)
            sysfs.set(supply, attribute, value);
        // No monitor is needed here: read() is called directly and nothing waits for a change.
        const auto reading = SysfsPowerSupply(sysfs.root(), nullptr).read();
        // Ends the test on a failed reading, before the dereference below needs a value.
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(*reading, c.expected);
    }
}

TEST(SysfsPowerSupply, SaysWhyAReadingFailed)
{
    using Kind = PowerSupplyError::Kind;
    // A folder that does not exist is told apart from one that is there but holds no battery, the
    // next case.
    EXPECT_EQ(SysfsPowerSupply(QStringLiteral("/nonexistent/power_supply"), nullptr).read().error().kind,
              Kind::unreadable);

    SysfsPowerFixture desktop;
    desktop.set(QStringLiteral("AC"), QStringLiteral("type"), QStringLiteral("Mains"));
    desktop.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("1"));
    EXPECT_EQ(SysfsPowerSupply(desktop.root(), nullptr).read().error().kind, Kind::noBattery);

    SysfsPowerFixture laptop;
    laptop.laptop(60, QStringLiteral("Discharging"), false);
    // Constructed once, before the files are removed: each read() has to look at the folder again
    // rather than answer from what it found earlier.
    SysfsPowerSupply supply(laptop.root(), nullptr);
    laptop.remove(QStringLiteral("BAT0"), QStringLiteral("status"));
    EXPECT_EQ(supply.read().error().kind, Kind::missingStatus);
    laptop.remove(QStringLiteral("BAT0"), QStringLiteral("capacity"));
    // Both files are gone by now, and the missing capacity is reported ahead of the missing
    // status. Swapping the two removals would therefore never show missingStatus.
    EXPECT_EQ(supply.read().error().kind, Kind::missingCapacity);
}

TEST(SysfsPowerSupply, PassesTheMonitorsChangesOn)
{
    SysfsPowerFixture sysfs;
    auto monitor = std::make_unique<FakePowerSupplyMonitor>();
    // Taken before the move below, which leaves monitor null. The supply owns the object from then
    // on, so this pointer is good only while supply lives.
    FakePowerSupplyMonitor *udev = monitor.get();
    SysfsPowerSupply supply(sysfs.root(), std::move(monitor));
    QSignalSpy changed(&supply, &PowerSupply::changed);
    // The count is checked with no event loop run in between, so the change has to pass through
    // the supply within this call.
    udev->fire();
    EXPECT_EQ(changed.count(), 1);
}

// --- low-power mode ----------------------------------------------------------------------

const QString kCurrentName = QStringLiteral("org.freedesktop.UPower.PowerProfiles");
const QString kCurrentPath = QStringLiteral("/org/freedesktop/UPower/PowerProfiles");
// Name and path change together, so a fake is given either the current pair or this one.
const QString kLegacyName = QStringLiteral("net.hadess.PowerProfiles");
const QString kLegacyPath = QStringLiteral("/net/hadess/PowerProfiles");

// The part of power-profiles-daemon that is read: ActiveProfile through the properties
// interface, and its PropertiesChanged when the profile changes. It answers on a thread of
// its own, as a daemon in another process would while the island waits for its answer.
class FakePowerProfiles final : public QDBusVirtualObject {
public:
    FakePowerProfiles(QDBusConnection bus, QString name, QString path, QString profile)
        : m_bus(std::move(bus)), m_name(std::move(name)), m_path(std::move(path)), m_profile(std::move(profile))
    {
        m_thread.start();
        // The move comes before the registration, so that the first call to arrive is already
        // handled on m_thread. The thread object itself is a member without a parent and stays
        // with the thread that made it.
        moveToThread(&m_thread);
        m_bus.registerVirtualObject(m_path, this);
        // The name is claimed last: a client that sees it appear finds the object already
        // answering at its path.
        m_bus.registerService(m_name);
    }
    ~FakePowerProfiles() override
    {
        // The thread is stopped and waited for first, so no handleMessage() can be running while
        // the members are destroyed, and a QThread must not be destroyed while it runs. Giving up
        // the name afterwards is what tells clients that the daemon has gone.
        m_thread.quit();
        m_thread.wait();
        m_bus.unregisterService(m_name);
        m_bus.unregisterObject(m_path);
    }

    void setProfile(const QString &value)
    {
        {
            // Called from the test's thread while handleMessage() reads on m_thread. The new value
            // is stored before the signal goes out, so a client that answers the signal with a Get
            // already receives it.
            QMutexLocker lock(&m_mutex);
            m_profile = value;
        }
        QDBusMessage signal = QDBusMessage::createSignal(m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The signal's three arguments are the interface, the changed properties with their
        // values, and the names of properties changed without a value. The interface is called the
        // same as the service, so m_name serves for both.
        signal << m_name << QVariantMap{{QStringLiteral("ActiveProfile"), value}} << QStringList();
        m_bus.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Get carries the interface and then the property; only the interface is compared, so any
        // property asked for is answered with the profile. value(0) gives an empty variant when
        // there are no arguments. Returning false makes QtDBus answer with an error.
        if (message.member() != QLatin1String("Get") || message.arguments().value(0).toString() != m_name)
            return false;
        QMutexLocker lock(&m_mutex);
        // Get returns a variant by its D-Bus signature, hence the QDBusVariant; the bare string
        // would go out as a different type.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_profile))));
        return true;
    }

private:
    QDBusConnection m_bus;
    QString m_name;
    QString m_path;
    QString m_profile;
    QMutex m_mutex;
    QThread m_thread;
};

// Each test gets a bus of its own, so service names and connections of one never reach the next.
// The assertion in SetUp() keeps the test body from running without a bus.
struct LowPowerModeOverDBus : ::testing::Test {
    DBusDaemon systemBus;
    void SetUp() override { ASSERT_TRUE(systemBus.isRunning()) << systemBus.errorString().toStdString(); }
};

TEST_F(LowPowerModeOverDBus, ReadsTheProfileAtOnceAndFollowsItsChanges)
{
    FakePowerProfiles daemon(systemBus.connect(QStringLiteral("daemon")), kCurrentName, kCurrentPath,
                             QStringLiteral("power-saver"));
    PowerProfilesLowPowerMode mode(systemBus.connect(QStringLiteral("island")));
    // No events are pumped before this, so the profile has to be known as soon as the constructor
    // returns.
    EXPECT_TRUE(mode.isEnabled());

    // Attached after the first reading, so it counts only the change that follows.
    QSignalSpy changed(&mode, &LowPowerMode::changed);
    daemon.setProfile(QStringLiteral("balanced"));
    ASSERT_TRUE(pumpEventsUntil([&] { return changed.count() == 1; }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_FALSE(mode.isEnabled());
    EXPECT_EQ(changed.first().first().toBool(), false);
}

TEST_F(LowPowerModeOverDBus, HearsTheOlderNameAndOnlyFromItsOwner)
{
    FakePowerProfiles daemon(systemBus.connect(QStringLiteral("daemon")), kLegacyName, kLegacyPath,
                             QStringLiteral("balanced"));
    PowerProfilesLowPowerMode mode(systemBus.connect(QStringLiteral("island")));
    EXPECT_FALSE(mode.isEnabled());
    EXPECT_EQ(mode.activeProfile(), QStringLiteral("balanced"));

    // Another client claims a change at the daemon's path: not the daemon, not heard.
    QDBusConnection rogue = systemBus.connect(QStringLiteral("rogue"));
    // Path, interface, member and arguments are those the daemon itself would send; only the
    // sending connection differs.
    QDBusMessage fake = QDBusMessage::createSignal(kLegacyPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
    fake << kLegacyName << QVariantMap{{QStringLiteral("ActiveProfile"), QStringLiteral("power-saver")}}
         << QStringList();
    rogue.send(fake);
    // The daemon's own change after it is the barrier.
    daemon.setProfile(QStringLiteral("performance"));
    // Waits on the profile and not on isEnabled(), which is false for both balanced and
    // performance and would not show that the change had arrived.
    ASSERT_TRUE(pumpEventsUntil([&] { return mode.activeProfile() == QStringLiteral("performance"); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    EXPECT_FALSE(mode.isEnabled());
}

TEST_F(LowPowerModeOverDBus, FollowsADaemonThatStartsAndStopsLater)
{
    PowerProfilesLowPowerMode mode(systemBus.connect(QStringLiteral("island")));
    EXPECT_FALSE(mode.isEnabled());
    QSignalSpy changed(&mode, &LowPowerMode::changed);
    {
        // The inner block sets the daemon's lifetime: its destructor releases the name, and the
        // wait after the block sees the mode fall back to off.
        FakePowerProfiles daemon(systemBus.connect(QStringLiteral("daemon")), kCurrentName, kCurrentPath,
                                 QStringLiteral("power-saver"));
        ASSERT_TRUE(pumpEventsUntil([&] { return mode.isEnabled(); }, kGenerousWaitMs, DeferredDeletes::run));
    }
    ASSERT_TRUE(pumpEventsUntil([&] { return !mode.isEnabled(); }, kGenerousWaitMs, DeferredDeletes::run));
    // One signal for switching on and one for switching off; finding no daemon at the start counts
    // for none.
    EXPECT_EQ(changed.count(), 2);
}

// The kernel's device events as they come off its netlink socket: only a power supply's
// change wakes the battery, whatever else the machine plugs in, and a message that is not a
// uevent at all (the device manager's own re-sent form, a torn one) is none.
TEST(UeventPowerSupplyMonitor, TellsAPowerSuppliesEventFromTheRest)
{
    struct Case {
        const char *name;
        QByteArray message;
        bool powerSupply;
    };
    // Joins the lines as the kernel does, with a NUL after each one including the last. The case
    // without an ending NUL appends its final field outside this helper.
    const auto uevent = [](std::initializer_list<const char *> lines) {
        QByteArray message;
        for (const char *line : lines)
            message += QByteArray(line) + '\0';
        return message;
    };
    // A message counts only if it opens with an action@path header and one whole field equals
    // SUBSYSTEM=power_supply: a longer value, or the same text inside another field, is refused.
    // The re-sent form gives its length, 12, explicitly, because the NUL after its first seven
    // letters would otherwise end the array there.
    const Case cases[] = {
        {"the mains plugged in",
         uevent({"change@/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC", "ACTION=change",
                 "DEVPATH=/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC", "SUBSYSTEM=power_supply",
                 "POWER_SUPPLY_NAME=AC", "POWER_SUPPLY_ONLINE=1", "SEQNUM=4242"}),
         true},
        {"its last field without an ending NUL",
         uevent({"change@/devices/power_supply/BAT0", "ACTION=change"}) + "SUBSYSTEM=power_supply", true},
        {"a USB stick", uevent({"add@/devices/pci0000:00/usb1/1-1", "ACTION=add", "SUBSYSTEM=usb", "SEQNUM=7"}), false},
        {"a subsystem that only begins alike",
         uevent({"change@/devices/x", "ACTION=change", "SUBSYSTEM=power_supply_extra"}), false},
        {"the value elsewhere than in SUBSYSTEM",
         uevent({"change@/devices/x", "ACTION=change", "DRIVER=SUBSYSTEM=power_supply", "SUBSYSTEM=input"}), false},
        {"the device manager's re-sent form", QByteArray("libudev\0\xfe\xed\xca\xfe", 12) + "SUBSYSTEM=power_supply", false},
        {"no header line", uevent({"SUBSYSTEM=power_supply"}), false},
        {"nothing", QByteArray(), false},
    };
    // The check is a static function on the bytes alone, so no socket is opened. EXPECT lets the
    // remaining cases run after a failure, and the name says which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(UeventPowerSupplyMonitor::isPowerSupplyEvent(c.message), c.powerSupply) << c.name;
}

} // namespace PowerSupplyTests
