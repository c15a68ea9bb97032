#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

// Whether one application's MPRIS player is on the bus, and its PropertiesChanged, taken
// only from the process that owns the player's name (anyone else on the bus may send a
// signal on that path). GUI thread.
class MprisPlayerWatch : public QObject {
    Q_OBJECT
public:
    MprisPlayerWatch(QDBusConnection bus, QString busName, QObject *parent = nullptr);

    // As last heard from the bus; false until the first answer.
    bool isOnBus() const { return m_onBus; }

signals:
    // The first answer of the bus found the player there.
    void foundAtStart();
    // The player changed some of its properties.
    void propertiesChanged();
    // The player's name left the bus: the player quit (or crashed).
    void leftBus();

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    QDBusConnection m_bus;
    QString m_busName;
    QDBusServiceWatcher *m_watcher;
    bool m_onBus = false;
    bool m_heardOwnerChange = false;
};
