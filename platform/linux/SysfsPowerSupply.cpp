#include "platform/linux/SysfsPowerSupply.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace pelmora {
namespace {

// One attribute of a supply, trimmed; none when it is absent or the driver will not say
// (a read of some attributes fails while the battery is being probed).
std::optional<QString> attribute(const QString &supply, const char *name)
{
    QFile file(supply + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(256);
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromLatin1(bytes).trimmed();
}

std::optional<double> number(const QString &supply, const char *name)
{
    const auto text = attribute(supply, name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// now / full as a percentage, from the energy counters or, on batteries that count charge,
// the charge counters.
std::optional<double> ratio(const QString &supply, const char *energyPart, const char *energyWhole,
                            const char *chargePart, const char *chargeWhole)
{
    for (const auto &[part, whole] : {std::pair{energyPart, energyWhole}, std::pair{chargePart, chargeWhole}}) {
        const auto p = number(supply, part);
        const auto w = number(supply, whole);
        if (p && w && *w > 0)
            return *p / *w * 100;
    }
    return std::nullopt;
}

// Minutes to a full battery: the driver's own estimate, or else what is missing divided by
// the rate it comes in at. 0 when neither tells.
qint64 minutesToFull(const QString &battery)
{
    if (const auto seconds = number(battery, "time_to_full_now"); seconds && *seconds > 0)
        return qint64(*seconds / 60);
    const auto estimate = [&](const char *now, const char *full, const char *rate) -> std::optional<double> {
        const auto n = number(battery, now);
        const auto f = number(battery, full);
        const auto r = number(battery, rate);
        if (!n || !f || !r || *r <= 0 || *f <= *n)
            return std::nullopt;
        return (*f - *n) / std::abs(*r) * 60;
    };
    if (const auto m = estimate("energy_now", "energy_full", "power_now"))
        return qint64(*m);
    if (const auto m = estimate("charge_now", "charge_full", "current_now"))
        return qint64(*m);
    return 0;
}

} // namespace

QString SysfsPowerSupply::systemRoot()
{
    return QStringLiteral("/sys/class/power_supply");
}

SysfsPowerSupply::SysfsPowerSupply(QString root, std::unique_ptr<PowerSupplyMonitor> monitor, QObject *parent)
    : PowerSupply(parent), m_root(std::move(root)), m_monitor(std::move(monitor))
{
    if (m_monitor)
        connect(m_monitor.get(), &PowerSupplyMonitor::changed, this, &PowerSupply::changed);
}

SysfsPowerSupply::~SysfsPowerSupply() = default;

std::expected<PowerSupplyReading, PowerSupplyError> SysfsPowerSupply::read() const
{
    using Kind = PowerSupplyError::Kind;
    const QDir root(m_root);
    if (!root.exists())
        return std::unexpected(PowerSupplyError{Kind::unreadable, m_root});

    PowerSupplyReading reading;
    QString battery;
    // Name order, so that BAT0 is the battery before BAT1 whatever order the kernel lists.
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString supply = root.filePath(name);
        const QString type = attribute(supply, "type").value_or(QString());
        if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
            if (attribute(supply, "online") == QStringLiteral("1"))
                reading.onExternalPower = true;
        } else if (type == QLatin1String("Battery") && battery.isEmpty()
                   && attribute(supply, "scope") != QStringLiteral("Device")) {
            battery = supply;
        }
    }
    if (battery.isEmpty())
        return std::unexpected(PowerSupplyError{Kind::noBattery, m_root});

    std::optional<double> capacity = number(battery, "capacity");
    if (!capacity)
        capacity = ratio(battery, "energy_now", "energy_full", "charge_now", "charge_full");
    if (!capacity)
        return std::unexpected(PowerSupplyError{Kind::missingCapacity, battery});
    const auto status = attribute(battery, "status");
    if (!status)
        return std::unexpected(PowerSupplyError{Kind::missingStatus, battery});

    reading.capacity = float(*capacity);
    reading.charging = *status == QLatin1String("Charging");
    reading.maxCapacity =
        float(ratio(battery, "energy_full", "energy_full_design", "charge_full", "charge_full_design").value_or(100));
    reading.minutesToFull = reading.charging ? minutesToFull(battery) : 0;
    return reading;
}

} // namespace pelmora
