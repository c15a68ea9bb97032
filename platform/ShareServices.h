#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

namespace pelmora {

// One way of sending things elsewhere (e-mail, Bluetooth, a paired phone, the clipboard).
// Items are QUrl (files and links) and QString (texts). GUI thread only.
class ShareService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ShareService() override = default;

    // Also the provider's id, which the preferences store: the same in every language.
    // What the user reads is shareServiceDisplayName(title()).
    virtual QString title() const = 0;
    virtual QIcon icon() const = 0;
    // Whether perform() takes every one of `items`.
    virtual bool canPerform(const QVariantList &items) const = 0;
    // Starts the share and returns at once; willShare, then shared or failed, come later
    // (a service that cannot tell may never report).
    virtual void perform(const QVariantList &items) = 0;

signals:
    void willShare();
    void shared();
    // `why` is for the user, in the language shown (the details went to the log).
    void failed(const QString &why);
};

// The services this desktop has. GUI thread only.
class ShareServices {
public:
    virtual ~ShareServices() = default;
    // Looks for them; `done` runs on a later turn of the event loop with what was found, in
    // display order.
    virtual void discover(std::function<void(QList<std::shared_ptr<ShareService>>)> done) = 0;
};

// What a Linux desktop offers: e-mail (the desktop portal's Email, else xdg-email), Bluetooth
// (bluetooth-sendto), KDE Connect (kdeconnect-cli, to the first reachable device) and the
// clipboard. Tools are looked up on PATH and run with argument lists, never a shell; a text
// goes to a tool as a private file (in the user's private temporary folder), never as an
// argument.
std::unique_ptr<ShareServices> makeDesktopShareServices(QDBusConnection sessionBus);

// A service's title (or a provider's id) as the user reads it, in the language shown.
inline QString shareServiceDisplayName(const QString &title)
{
    return QCoreApplication::translate("ShareService", title.toUtf8().constData());
}

} // namespace pelmora
