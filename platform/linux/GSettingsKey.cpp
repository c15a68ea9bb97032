/*
 * Reads one boolean or string setting through GIO functions looked up by name at run time. The
 * constructor does all that can fail, in order: load the library, resolve the functions, find the
 * schema, check the key, make the settings object. Only when the whole chain succeeds is the
 * result kept, so the readers need to test just one pointer.
 */
#include "platform/linux/GSettingsKey.h"

#include <QLibrary>

#include <type_traits>

namespace pelmora {

struct GSettingsKey::Gio {
    // GIO's types stay opaque: only pointers pass through here.
    using SchemaSource = void;
    using Schema = void;
    using Settings = void;
    // Version 0 has QLibrary look for libgio-2.0.so.0, the name present at run time, not the
    // unversioned link that development packages bring.
    QLibrary library{QStringLiteral("gio-2.0"), 0};
    SchemaSource *(*defaultSource)() = nullptr;
    Schema *(*lookup)(SchemaSource *, const char *, int) = nullptr;
    int (*hasKey)(Schema *, const char *) = nullptr;
    void (*unrefSchema)(Schema *) = nullptr;
    Settings *(*newFull)(Schema *, void *, const char *) = nullptr;
    int (*getBoolean)(Settings *, const char *) = nullptr;
    char *(*getString)(Settings *, const char *) = nullptr;
    void (*free)(void *) = nullptr;
    void (*unref)(void *) = nullptr;
    Settings *settings = nullptr;
    QByteArray key;

    ~Gio()
    {
        // Settings are made only after every function was resolved, so `unref` is set whenever
        // this runs.
        if (settings)
            unref(settings);
    }
};

GSettingsKey::GSettingsKey(const QString &schemaName, const QString &key)
{
    auto gio = std::make_unique<Gio>();
    if (!gio->library.load())
        return;
    const auto resolve = [&](auto &function, const char *name) {
        // The cast takes its type from the member passed in, so the compiler cannot check it: each
        // member's signature must match GIO's own.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(gio->library.resolve(name));
        return function != nullptr;
    };
    if (!resolve(gio->defaultSource, "g_settings_schema_source_get_default")
        || !resolve(gio->lookup, "g_settings_schema_source_lookup")
        || !resolve(gio->hasKey, "g_settings_schema_has_key") || !resolve(gio->unrefSchema, "g_settings_schema_unref")
        || !resolve(gio->newFull, "g_settings_new_full") || !resolve(gio->getBoolean, "g_settings_get_boolean")
        || !resolve(gio->getString, "g_settings_get_string") || !resolve(gio->free, "g_free")
        || !resolve(gio->unref, "g_object_unref"))
        return;
    Gio::SchemaSource *source = gio->defaultSource();
    // The 1 asks for the parent sources to be searched as well. The default source itself is null
    // when no schemas are installed.
    Gio::Schema *schema = source ? gio->lookup(source, schemaName.toUtf8().constData(), 1) : nullptr;
    if (!schema)
        return;
    gio->key = key.toUtf8();
    if (gio->hasKey(schema, gio->key.constData()))
        gio->settings = gio->newFull(schema, nullptr, nullptr);
    // The settings object holds its own reference to the schema, so the one from the lookup is
    // given back whether or not the key was found.
    gio->unrefSchema(schema);
    if (gio->settings)
        m_gio = std::move(gio);
}

GSettingsKey::~GSettingsKey() = default;

std::optional<bool> GSettingsKey::boolean() const
{
    if (!m_gio)
        return std::nullopt;
    // GIO's boolean is a plain int. The key must be of boolean type, as GIO converts nothing.
    return m_gio->getBoolean(m_gio->settings, m_gio->key.constData()) != 0;
}

std::optional<QString> GSettingsKey::string() const
{
    if (!m_gio)
        return std::nullopt;
    // The string is a fresh allocation that belongs to the caller. It is copied into a QString
    // before being given back to GLib's own free.
    char *value = m_gio->getString(m_gio->settings, m_gio->key.constData());
    const QString text = QString::fromUtf8(value);
    m_gio->free(value);
    return text;
}

} // namespace pelmora
