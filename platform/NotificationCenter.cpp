/*
 * Relays each post through one Qt signal that all observers share: it goes out from the event
 * loop, and each connection compares the name itself, so a post costs one comparison per observer.
 */
#include "platform/NotificationCenter.h"

namespace pelmora {
NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<pelmora::Notification>();
}

NotificationCenter::~NotificationCenter()
{
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Notification notification{name, userInfo};
    // The lambda holds its own copy, because the caller's arguments may be gone when it runs.
    QMetaObject::invokeMethod(
        this, [this, notification] { emit posted(notification); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, const QObject *context,
                                                    std::function<void(const Notification &)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const Notification &n) {
                       if (n.name == name)
                           handler(n);
                   });
}

} // namespace pelmora
