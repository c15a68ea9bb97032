#pragma once

#include "platform/linux/SysfsPowerSupply.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A power_supply folder of the test's own: each supply a folder of attribute files that
// the test writes, changes and removes as a driver would.
class SysfsPowerFixture {
public:
    QString root() const { return m_dir.path(); }

    void set(const QString &supply, const QString &attribute, const QString &value)
    {
        QDir(m_dir.path()).mkpath(supply);
        QFile file(m_dir.filePath(supply + QLatin1Char('/') + attribute));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(value.toLatin1() + '\n');
    }
    void remove(const QString &supply, const QString &attribute)
    {
        QFile::remove(m_dir.filePath(supply + QLatin1Char('/') + attribute));
    }

    // A laptop's usual pair: the mains adapter "AC" and the battery "BAT0".
    void laptop(int capacity, const QString &status, bool online)
    {
        set(QStringLiteral("AC"), QStringLiteral("type"), QStringLiteral("Mains"));
        set(QStringLiteral("AC"), QStringLiteral("online"), online ? QStringLiteral("1") : QStringLiteral("0"));
        set(QStringLiteral("BAT0"), QStringLiteral("type"), QStringLiteral("Battery"));
        set(QStringLiteral("BAT0"), QStringLiteral("capacity"), QString::number(capacity));
        set(QStringLiteral("BAT0"), QStringLiteral("status"), status);
    }

private:
    QTemporaryDir m_dir;
};

// The udev monitor's seam: the test says when udev would have reported a change.
class FakePowerSupplyMonitor final : public pelmora::PowerSupplyMonitor {
public:
    void fire() { emit changed(); }
};

// The machine's supplies as the program reads them: the test's folder, read by the real sysfs
// reader, whose udev changes the test fires.
struct SysfsSupplyFixture {
    SysfsPowerFixture sysfs;
    FakePowerSupplyMonitor *udev = new FakePowerSupplyMonitor; // the supply owns it
    pelmora::SysfsPowerSupply supply{sysfs.root(), std::unique_ptr<pelmora::PowerSupplyMonitor>(udev)};
};
