#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

// One key of GSettings, read through GIO loaded at run time (GIO stays loaded once its types
// are registered: it cannot be unloaded safely). A schema or key that is not installed reads
// as nothing: GIO aborts the program when asked for one it does not know, so both are looked
// up first.
class GSettingsKey {
public:
    GSettingsKey(const QString &schema, const QString &key);
    ~GSettingsKey();
    GSettingsKey(const GSettingsKey &) = delete;
    GSettingsKey &operator=(const GSettingsKey &) = delete;

    // Whether GIO, the schema and the key were all found.
    bool isValid() const { return m_gio != nullptr; }
    // The key's value now; nothing when the key is not there.
    std::optional<bool> boolean() const;
    std::optional<QString> string() const;

private:
    struct Gio;
    std::unique_ptr<Gio> m_gio;
};

} // namespace pelmora
