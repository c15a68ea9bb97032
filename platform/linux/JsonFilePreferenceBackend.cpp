#include "platform/linux/JsonFilePreferenceBackend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace pelmora {

JsonFilePreferenceBackend::JsonFilePreferenceBackend(QString path) : m_path(std::move(path)) {}

QString JsonFilePreferenceBackend::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/PelmoraIsland/preferences.json");
}

PreferenceBackend::LoadResult JsonFilePreferenceBackend::load()
{
    QFile file(m_path);
    if (!file.exists())
        return {LoadStatus::Missing, {}, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {LoadStatus::Unreadable, {}, file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {LoadStatus::Unreadable, {}, file.errorString()};
    file.close();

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
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace pelmora
