#pragma once


#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace pelmora {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// The program's one in-process notification centre: a name plus a map of values.
// A post is delivered on a later turn of the event loop, after the posting code has
// returned, to every observer of that name that still exists then.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    explicit NotificationCenter(QObject *parent = nullptr);
    ~NotificationCenter() override;

    // Safe from any thread; delivery happens on this object's thread.
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Observes `name` for as long as `context` lives (or until the returned
    // connection is disconnected).
    QMetaObject::Connection observe(const QString &name, const QObject *context,
                                    std::function<void(const Notification &)> handler);

signals:
    void posted(const pelmora::Notification &notification);
};

} // namespace pelmora

Q_DECLARE_METATYPE(pelmora::Notification)
