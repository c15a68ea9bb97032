#include "platform/linux/JsonFilePreferenceBackend.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <optional>

#include <sys/stat.h>

namespace pelmora {

JsonFilePreferenceBackend::JsonFilePreferenceBackend(QString path) : m_path(std::move(path)) {}

QString JsonFilePreferenceBackend::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/PelmoraIsland/preferences.json");
}

namespace {

// Something other than a plain file in the preferences' place (a link, a FIFO, a folder):
// the reason it is left alone, or nothing when the place is free or a plain file.
std::optional<QString> notAPlainFile(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    return S_ISLNK(st.st_mode) ? QStringLiteral("it is a symbolic link") : QStringLiteral("it is not a regular file");
}

} // namespace

PreferenceBackend::LoadResult JsonFilePreferenceBackend::load()
{
    // What a save killed midway left beside the file goes; only this program writes it.
    removeStaleSaveFiles(m_path);
    // Never through a link, never waiting on a FIFO: either is reported and left alone.
    RegularFileRead read = readRegularFile(m_path);
    if (read.status == RegularFileRead::Status::missing)
        return {LoadStatus::Missing, {}, {}};
    if (read.status == RegularFileRead::Status::unreadable)
        return {LoadStatus::Unreadable, {}, read.why};
    const QByteArray bytes = std::move(read.bytes);

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return {LoadStatus::Loaded, doc.object(), {}};

    // Keep the user's bytes: move them aside under a name that says when.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".unparsable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".unparsable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(m_path, aside))
        return {LoadStatus::Unreadable, {}, QStringLiteral("unparsable and could not be moved aside")};
    return {LoadStatus::SetAside, {}, aside};
}

std::expected<void, QString> JsonFilePreferenceBackend::save(const QJsonObject &values)
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    // The rename would replace a link (or a FIFO) standing in the file's place: it is left alone.
    if (const auto why = notAPlainFile(m_path))
        return std::unexpected(QStringLiteral("%1 is left as it was: %2").arg(m_path, *why));
    // Compact: a file of long lists would double in size with the indentation.
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Compact);
    if (auto saved = saveFileAtomically(m_path, bytes); !saved)
        return std::unexpected(saved.error());
    return {};
}

} // namespace pelmora
