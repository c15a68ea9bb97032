#include "platform/linux/DesktopSystemSettings.h"

#include "platform/Diagnostics.h"

#include <QLibrary>
#include <QProcess>
#include <QStandardPaths>

namespace pelmora {
namespace {

const QString kSystemSettingsTag = QStringLiteral("SystemSettings");

QString paneName(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::sound: return QStringLiteral("sound");
    case SettingsPane::displays: return QStringLiteral("displays");
    case SettingsPane::keyboard: return QStringLiteral("keyboard");
    case SettingsPane::power: return QStringLiteral("power");
    case SettingsPane::cameraPrivacy: return QStringLiteral("camera privacy");
    }
    return {};
}

} // namespace

DesktopSystemSettings::Command DesktopSystemSettings::commandFor(SettingsPane pane)
{
    struct Page {
        const char *desktop; // as XDG_CURRENT_DESKTOP names it
        const char *program;
        SettingsPane pane;
        const char *argument; // none: the program is the page
    };
    using P = SettingsPane;
    static const Page pages[] = {
        {"GNOME", "gnome-control-center", P::sound, "sound"},
        {"GNOME", "gnome-control-center", P::displays, "display"},
        {"GNOME", "gnome-control-center", P::keyboard, "keyboard"},
        {"GNOME", "gnome-control-center", P::power, "power"},
        {"GNOME", "gnome-control-center", P::cameraPrivacy, "camera"},
        {"KDE", "systemsettings", P::sound, "kcm_pulseaudio"},
        {"KDE", "systemsettings", P::displays, "kcm_kscreen"},
        {"KDE", "systemsettings", P::keyboard, "kcm_keyboard"},
        {"KDE", "systemsettings", P::power, "kcm_powerdevilprofilesconfig"},
        {"X-Cinnamon", "cinnamon-settings", P::sound, "sound"},
        {"X-Cinnamon", "cinnamon-settings", P::displays, "display"},
        {"X-Cinnamon", "cinnamon-settings", P::keyboard, "keyboard"},
        {"X-Cinnamon", "cinnamon-settings", P::power, "power"},
        {"XFCE", "xfce4-display-settings", P::displays, nullptr},
        {"XFCE", "xfce4-keyboard-settings", P::keyboard, nullptr},
        {"XFCE", "xfce4-power-manager-settings", P::power, nullptr},
        {"MATE", "mate-volume-control", P::sound, nullptr},
        {"MATE", "mate-display-properties", P::displays, nullptr},
        {"MATE", "mate-keyboard-properties", P::keyboard, nullptr},
        {"MATE", "mate-power-preferences", P::power, nullptr},
        {"LXQt", "lxqt-config-monitor", P::displays, nullptr},
        {"LXQt", "lxqt-config-input", P::keyboard, nullptr},
        {"LXQt", "lxqt-config-powermanagement", P::power, nullptr},
    };
    // The running desktop's own settings first, then whatever another desktop left here.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto ours = [&](const Page &page) {
        return desktops.contains(QLatin1String(page.desktop), Qt::CaseInsensitive);
    };
    for (const bool running : {true, false}) {
        for (const Page &page : pages) {
            if (page.pane != pane || ours(page) != running)
                continue;
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(page.program));
            if (path.isEmpty())
                continue;
            QStringList arguments;
            if (page.argument)
                arguments.append(QString::fromLatin1(page.argument));
            return {path, arguments};
        }
    }
    return {};
}

bool DesktopSystemSettings::open(SettingsPane pane)
{
    const Command command = commandFor(pane);
    if (command.program.isEmpty()) {
        diag::warning(QStringLiteral("Cannot open the %1 settings: no settings program of the desktop was found")
                          .arg(paneName(pane)),
                      kSystemSettingsTag);
        return false;
    }
    // The settings program lives on its own; what it writes is not ours to pass on.
    QProcess settings;
    settings.setProgram(command.program);
    settings.setArguments(command.arguments);
    settings.setStandardInputFile(QProcess::nullDevice());
    settings.setStandardOutputFile(QProcess::nullDevice());
    settings.setStandardErrorFile(QProcess::nullDevice());
    if (!settings.startDetached()) {
        diag::warning(QStringLiteral("Cannot start %1 for the %2 settings").arg(command.program, paneName(pane)),
                      kSystemSettingsTag);
        return false;
    }
    return true;
}

// --- GSettings ------------------------------------------------------------------

struct GSettingsInputFeedback::Gio {
    // GIO's types stay opaque: only pointers pass through here.
    using SchemaSource = void;
    using Schema = void;
    using Settings = void;
    QLibrary library{QStringLiteral("gio-2.0"), 0};
    SchemaSource *(*defaultSource)() = nullptr;
    Schema *(*lookup)(SchemaSource *, const char *, int) = nullptr;
    int (*hasKey)(Schema *, const char *) = nullptr;
    void (*unrefSchema)(Schema *) = nullptr;
    Settings *(*newFull)(Schema *, void *, const char *) = nullptr;
    int (*getBoolean)(Settings *, const char *) = nullptr;
    void (*unref)(void *) = nullptr;
    Settings *settings = nullptr;
    QByteArray key;

    ~Gio()
    {
        if (settings)
            unref(settings);
    }
};

GSettingsInputFeedback::GSettingsInputFeedback(QString schema, QString key)
    : m_schema(std::move(schema)), m_key(std::move(key))
{
}

GSettingsInputFeedback::~GSettingsInputFeedback() = default;

bool GSettingsInputFeedback::load()
{
    auto gio = std::make_unique<Gio>();
    if (!gio->library.load())
        return false;
    const auto resolve = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(gio->library.resolve(name));
        return function != nullptr;
    };
    if (!resolve(gio->defaultSource, "g_settings_schema_source_get_default")
        || !resolve(gio->lookup, "g_settings_schema_source_lookup")
        || !resolve(gio->hasKey, "g_settings_schema_has_key") || !resolve(gio->unrefSchema, "g_settings_schema_unref")
        || !resolve(gio->newFull, "g_settings_new_full") || !resolve(gio->getBoolean, "g_settings_get_boolean")
        || !resolve(gio->unref, "g_object_unref"))
        return false;
    // Asking for a schema that is not installed would abort the program: look it up first.
    Gio::SchemaSource *source = gio->defaultSource();
    Gio::Schema *schema = source ? gio->lookup(source, m_schema.toUtf8().constData(), 1) : nullptr;
    if (!schema)
        return false;
    gio->key = m_key.toUtf8();
    if (gio->hasKey(schema, gio->key.constData()))
        gio->settings = gio->newFull(schema, nullptr, nullptr);
    gio->unrefSchema(schema);
    if (!gio->settings)
        return false;
    m_gio = std::move(gio);
    return true;
}

bool GSettingsInputFeedback::volumeFeedbackEnabled()
{
    if (!m_tried) {
        m_tried = true;
        load();
    }
    return m_gio && m_gio->getBoolean(m_gio->settings, m_gio->key.constData());
}

} // namespace pelmora
