// The applications module: the desktop's applications through GIO's application info, which
// reads the desktop entries and mimeapps.list as every desktop does. The program loads it
// the first time an application is wanted; nothing else of the program is in here.

// GIO first: its headers use "signals" as a name, which Qt's keyword macro would take.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Applications.h"
#include "platform/UniqueFd.h"

namespace {

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString iconOf(GAppInfo *info)
{
    GIcon *icon = g_app_info_get_icon(info);
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
        return names && names[0] ? QString::fromUtf8(names[0]) : QString();
    }
    if (G_IS_FILE_ICON(icon)) {
        gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        const QString result = fromUtf8(path);
        g_free(path);
        return result;
    }
    return {};
}

pelmora::DesktopApplication describe(GAppInfo *info)
{
    return {fromUtf8(g_app_info_get_id(info)), fromUtf8(g_app_info_get_name(info)), iconOf(info)};
}

// Takes the list and its references.
QList<pelmora::DesktopApplication> describeAll(GList *list, bool shownOnly = false)
{
    QList<pelmora::DesktopApplication> result;
    for (GList *node = list; node; node = node->next) {
        auto *info = G_APP_INFO(node->data);
        if (shownOnly && !g_app_info_should_show(info))
            continue;
        pelmora::DesktopApplication app = describe(info);
        if (!app.id.isEmpty() && !result.contains(app))
            result.append(std::move(app));
    }
    g_list_free_full(list, g_object_unref);
    return result;
}

GDesktopAppInfo *lookUp(const QString &id)
{
    QString file = id;
    if (!file.endsWith(QLatin1String(".desktop")))
        file += QLatin1String(".desktop");
    // Ids are names, not paths: GIO would read a path as a file to load.
    if (file.contains(u'/'))
        return nullptr;
    return g_desktop_app_info_new(file.toUtf8().constData());
}

QString takeError(GError *error)
{
    const QString text = error ? fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

class GioApplications final : public pelmora::Applications {
public:
    ~GioApplications() override
    {
        if (m_monitor) {
            g_signal_handlers_disconnect_by_data(m_monitor, this);
            g_object_unref(m_monitor);
        }
    }

    void setChangedCallback(std::function<void()> changed) override
    {
        m_changed = std::move(changed);
        if (m_monitor)
            return;
        // GIO's own watch of the application folders. Its signal comes in the main context
        // of this (the GUI) thread, which the toolkit's event loop runs; it comes once until
        // the next lookup, so the callback's owner looks again.
        m_monitor = g_app_info_monitor_get();
        g_signal_connect_swapped(m_monitor, "changed", G_CALLBACK(+[](GioApplications *self) {
                                     if (self->m_changed)
                                         self->m_changed();
                                 }),
                                 this);
        // Arms the signal: it fires only after the database has been read once.
        g_list_free_full(g_app_info_get_all(), g_object_unref);
    }

    QList<pelmora::DesktopApplication> applicationsForType(const QString &type) override
    {
        // All-for-type lists the recommended ones first, then the fallbacks.
        return describeAll(g_app_info_get_all_for_type(type.toUtf8().constData()));
    }

    QList<pelmora::DesktopApplication> recommendedForType(const QString &type) override
    {
        return describeAll(g_app_info_get_recommended_for_type(type.toUtf8().constData()));
    }

    std::optional<pelmora::DesktopApplication> defaultForType(const QString &type) override
    {
        GAppInfo *info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
        if (!info)
            return std::nullopt;
        pelmora::DesktopApplication app = describe(info);
        g_object_unref(info);
        return app;
    }

    QList<pelmora::DesktopApplication> allApplications() override
    {
        return describeAll(g_app_info_get_all(), true);
    }

    std::optional<pelmora::DesktopApplication> application(const QString &id) override
    {
        GDesktopAppInfo *info = lookUp(id);
        if (!info)
            return std::nullopt;
        pelmora::DesktopApplication app = describe(G_APP_INFO(info));
        g_object_unref(info);
        return app;
    }

    std::expected<void, QString> launch(const QString &id, const QList<QUrl> &urls) override
    {
        GDesktopAppInfo *info = lookUp(id);
        if (!info)
            return std::unexpected(QStringLiteral("no application %1").arg(id));
        QList<QByteArray> encoded;
        for (const QUrl &url : urls)
            encoded.append(url.toEncoded());
        GList *uris = nullptr;
        for (const QByteArray &uri : encoded)
            uris = g_list_append(uris, const_cast<char *>(uri.constData()));
        GError *error = nullptr;
        // The application writes where it likes, not into our output: its standard output and
        // error go nowhere. A launch that fails is ours to say.
        const pelmora::UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        const gboolean launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            info, uris, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, -1, nowhere.get(),
            nowhere.get(), &error);
        g_list_free(uris);
        g_object_unref(info);
        if (!launched)
            return std::unexpected(takeError(error));
        return {};
    }

    std::expected<void, QString> setDefaultForType(const QString &id, const QString &type) override
    {
        GDesktopAppInfo *info = lookUp(id);
        if (!info)
            return std::unexpected(QStringLiteral("no application %1").arg(id));
        GError *error = nullptr;
        const gboolean set = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.toUtf8().constData(), &error);
        g_object_unref(info);
        if (!set)
            return std::unexpected(takeError(error));
        return {};
    }

private:
    GAppInfoMonitor *m_monitor = nullptr;
    std::function<void()> m_changed;
};

} // namespace

extern "C" __attribute__((visibility("default"))) pelmora::Applications *pelmora_gio_applications_2()
{
    return new GioApplications;
}
