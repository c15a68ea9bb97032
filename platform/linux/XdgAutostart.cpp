#include "platform/linux/XdgAutostart.h"

#include "platform/ProgramPaths.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pelmora {

namespace {
const QString kEntryName = QStringLiteral("org.pelmora.PelmoraIsland.desktop");
}

XdgAutostart::XdgAutostart(QString templatePath, QString entryPath)
    : m_templatePath(std::move(templatePath)), m_entryPath(std::move(entryPath))
{
}

XdgAutostart XdgAutostart::forProgram()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return XdgAutostart(programDataPath(QStringLiteral("autostart/") + kEntryName),
                        config + QStringLiteral("/autostart/") + kEntryName);
}

bool XdgAutostart::isEnabled() const
{
    return QFileInfo::exists(m_entryPath);
}

std::expected<void, QString> XdgAutostart::setEnabled(bool enabled)
{
    if (!enabled) {
        QFile entry(m_entryPath);
        if (entry.exists() && !entry.remove())
            return std::unexpected(QStringLiteral("cannot remove %1: %2").arg(m_entryPath, entry.errorString()));
        return {};
    }
    const RegularFileRead source = readRegularFile(m_templatePath);
    if (source.status != RegularFileRead::Status::ok)
        return std::unexpected(QStringLiteral("no autostart template at %1%2")
                                   .arg(m_templatePath, source.why.isEmpty() ? QString() : QStringLiteral(": ") + source.why));
    if (!QDir().mkpath(QFileInfo(m_entryPath).absolutePath()))
        return std::unexpected(QStringLiteral("cannot make %1").arg(QFileInfo(m_entryPath).absolutePath()));
    QSaveFile entry(m_entryPath);
    if (!entry.open(QIODevice::WriteOnly) || entry.write(source.bytes) != source.bytes.size() || !entry.commit())
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(m_entryPath, entry.errorString()));
    return {};
}

} // namespace pelmora
