#pragma once

#include "platform/PreferenceStore.h"

namespace pelmora {

// Keeps the preferences as one JSON object in a file, written atomically and readable
// by its owner only. A file that cannot be parsed is moved aside under a time-stamped
// name, never overwritten in place.
class JsonFilePreferenceBackend final : public PreferenceBackend {
public:
    explicit JsonFilePreferenceBackend(QString path);

    // $XDG_CONFIG_HOME/PelmoraIsland/preferences.json (~/.config when unset).
    static QString defaultPath();

    LoadResult load() override;
    std::expected<void, QString> save(const QJsonObject &values) override;
    QString location() const override { return m_path; }

private:
    QString m_path;
};

} // namespace pelmora
