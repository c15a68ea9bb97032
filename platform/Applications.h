#pragma once

// The desktop's installed applications and which of them open which content: listing them,
// launching one with files or links, and choosing the default one. The program and its
// applications module (pelmora-gio-apps, on GIO) share this header; the program loads the
// module the first time an application is wanted, so that GIO is not mapped at start.

#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// One installed application, as its desktop entry describes it.
struct DesktopApplication {
    // The desktop-entry id ("org.gnome.Music.desktop"; an entry in a subfolder gets the
    // folder in its id, "kde-okular.desktop").
    QString id;
    // The localised name.
    QString name;
    // A theme icon name or an absolute file; empty when the entry names none.
    QString icon;

    bool operator==(const DesktopApplication &) const = default;
};

// Content types are MIME types ("text/plain", "inode/directory") or, for links,
// "x-scheme-handler/<scheme>". Not thread-safe: the GUI thread only.
class Applications {
public:
    virtual ~Applications() = default;

    // The applications that declare `contentType` (or one of its parents), the recommended
    // ones first; each once.
    virtual QList<DesktopApplication> applicationsForType(const QString &contentType) = 0;
    // Those the desktop recommends for `contentType`: declared for the type itself or chosen
    // for it by the user.
    virtual QList<DesktopApplication> recommendedForType(const QString &contentType) = 0;
    // What opens `contentType` by default, as mimeapps.list and the entries decide.
    virtual std::optional<DesktopApplication> defaultForType(const QString &contentType) = 0;
    // Every application the desktop shows in its menus.
    virtual QList<DesktopApplication> allApplications() = 0;
    // The application with that desktop-entry id (".desktop" may be left off).
    virtual std::optional<DesktopApplication> application(const QString &id) = 0;
    // Starts the application as the desktop would (its Exec line, or D-Bus activation),
    // never through a shell. `urls` may be empty. The error is the desktop's own text.
    virtual std::expected<void, QString> launch(const QString &id, const QList<QUrl> &urls) = 0;
    // Makes the application the default for `contentType` in the user's mimeapps.list.
    virtual std::expected<void, QString> setDefaultForType(const QString &id, const QString &contentType) = 0;
    // `changed` runs on the GUI thread, later, whenever applications were installed,
    // removed or changed since it was set (a burst may run it once). Replaces the one before.
    virtual void setChangedCallback(std::function<void()> changed) { (void)changed; }
};

// The module beside the program (libexec, or the program's folder in the build tree), loaded
// on the first call. Without the module every list is empty and every action fails, and the
// first call writes why.
std::unique_ptr<Applications> loadDesktopApplications(const QString &programFolder);

// The content type of a file (by its name and content) or of a link (its scheme's handler).
QString contentTypeOf(const QUrl &url);

} // namespace pelmora

// The module's one export: a new catalogue on GIO, owned by the caller. Bump the number when
// the interface above changes, so that a module of another build is refused.
#define PELMORA_GIO_APPLICATIONS "pelmora_gio_applications_2"
extern "C" {
using PelmoraGioApplications = pelmora::Applications *(*)();
}
