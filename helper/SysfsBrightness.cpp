/*
 * Looks through the backlight and LED class folders under a given root and turns a suitable folder
 * into a SysfsDevice, whose maximum is read once and is above zero. Reading a level and writing a
 * value then open the device's files afresh each time, so no descriptor is held between calls.
 * Failures come back as an empty optional or false.
 */
#include "helper/SysfsBrightness.h"

#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace helper {

namespace {

// Accepts a plain unsigned number with space around it, so "120\n" gives 120; an empty file, a
// negative number or other text gives nothing.
std::optional<std::uint32_t> readNumber(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const uint value = file.read(64).trimmed().toUInt(&ok);
    return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

QByteArray readWord(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64).trimmed() : QByteArray();
}

// A device folder with a usable range; none when it has no max_brightness above 0.
std::optional<SysfsDevice> device(const QString &subsystem, const QDir &classFolder, const QString &name)
{
    SysfsDevice d;
    d.subsystem = subsystem;
    d.name = name;
    d.folder = classFolder.filePath(name);
    const std::optional<std::uint32_t> max = readNumber(d.folder + QStringLiteral("/max_brightness"));
    // A zero maximum is refused here because level() divides by it.
    if (!max || *max == 0)
        return std::nullopt;
    d.max = *max;
    const QString actual = d.folder + QStringLiteral("/actual_brightness");
    // For a backlight, actual_brightness reports what the hardware shows, while brightness holds
    // the last value asked for. Only reads use this path; write() goes to brightness in either
    // case.
    d.levelFile = subsystem == QLatin1String("backlight") && QFile::exists(actual)
                      ? actual
                      : d.folder + QStringLiteral("/brightness");
    return d;
}

// The lower rank wins; an unknown type, or a type file that cannot be read, comes last.
int typeRank(const QByteArray &type)
{
    if (type == "firmware")
        return 0;
    if (type == "platform")
        return 1;
    if (type == "raw")
        return 2;
    return 3;
}

} // namespace

std::optional<double> SysfsDevice::level() const
{
    const std::optional<std::uint32_t> value = readNumber(levelFile);
    if (!value)
        return std::nullopt;
    // A reading above the maximum counts as full: 300 of 255 gives 1.
    return std::min(1.0, double(*value) / double(max));
}

bool SysfsDevice::write(std::uint32_t value) const
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/brightness"));
    // Truncating matters when the root is a tree of ordinary files: writing 5 over "100" would
    // otherwise leave old digits behind.
    pelmora::UniqueFd fd(::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    const QByteArray text = QByteArray::number(value) + '\n';
    ssize_t written;
    do
        written = ::write(fd.get(), text.constData(), size_t(text.size()));
    while (written < 0 && errno == EINTR);
    // A write the kernel refuses may show only at the close.
    const bool closed = fd.close() == 0;
    // The number must go out whole in one write; a short write counts as a failure and is not
    // continued.
    return written == text.size() && closed;
}

std::optional<SysfsDevice> findScreenBacklight(const QString &sysfsRoot)
{
    const QDir folder(sysfsRoot + QStringLiteral("/class/backlight"));
    std::optional<SysfsDevice> best;
    int bestRank = 0;
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        std::optional<SysfsDevice> candidate = device(QStringLiteral("backlight"), folder, name);
        if (!candidate)
            continue;
        const int rank = typeRank(readWord(candidate->folder + QStringLiteral("/type")));
        // Strictly less, so among equal ranks the first by name stays. A raw device found first
        // still gives way to a later firmware one, as 0 is below 2.
        if (!best || rank < bestRank) {
            best = std::move(candidate);
            bestRank = rank;
        }
    }
    return best;
}

std::optional<SysfsDevice> findKeyboardBacklight(const QString &sysfsRoot)
{
    const QDir folder(sysfsRoot + QStringLiteral("/class/leds"));
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!name.endsWith(QLatin1String(":kbd_backlight")))
            continue;
        // A keyboard light without a usable range does not end the search; the next matching name
        // is tried.
        if (std::optional<SysfsDevice> found = device(QStringLiteral("leds"), folder, name))
            return found;
    }
    return std::nullopt;
}

} // namespace helper
