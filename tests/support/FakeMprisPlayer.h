#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

// One MPRIS player on a test's bus: its state, published by two adaptors, and a record of
// every command it received ("PlayPause", "SetPosition /track 30000000", "Set Shuffle true").
// Commands change nothing by themselves; a test plays the player's part with change().
class FakeMprisPlayer : public QObject {
    Q_OBJECT
public:
    QString desktopEntry = QStringLiteral("fake-player");
    bool canRaise = true;
    // How long the player takes to answer a Raise (a player busy loading); 0: at once.
    int raiseAnswerMs = 0;
    int lateRaiseAnswers = 0; // sent so far
    QVariantMap props{
        {QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")},
        {QStringLiteral("LoopStatus"), QStringLiteral("None")},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Shuffle"), false},
        {QStringLiteral("Metadata"), QVariantMap{}},
        {QStringLiteral("Volume"), 1.0},
        {QStringLiteral("Position"), qlonglong(0)},
        {QStringLiteral("CanSeek"), true},
    };
    QStringList calls;

    FakeMprisPlayer(QDBusConnection bus, QString busName);
    const QString &busName() const { return m_busName; }
    bool publish();
    void withdraw() { m_bus.unregisterService(m_busName); }

    // Changes properties as a player does: the new values, then one PropertiesChanged.
    void change(const QVariantMap &changed);
    // The same, as players may: the signal names the changed properties without their values.
    void invalidate(const QVariantMap &changed);
    // Moves the position and says so with Seeked (MPRIS signals no other position change).
    void seek(qlonglong us);

    void record(const QString &call) { calls << call; emit called(call); }
    QDBusConnection &bus() { return m_bus; }

signals:
    void called(const QString &call);

private:
    QDBusConnection m_bus;
    QString m_busName;
};

class FakeMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanRaise READ canRaise)
public:
    explicit FakeMprisRootAdaptor(FakeMprisPlayer *p) : QDBusAbstractAdaptor(p), m_p(p) {}
    QString identity() const { return QStringLiteral("Fake"); }
    QString desktopEntry() const { return m_p->desktopEntry; }
    bool canRaise() const { return m_p->canRaise; }

public slots:
    void Raise(const QDBusMessage &message)
    {
        m_p->record(QStringLiteral("Raise"));
        if (m_p->raiseAnswerMs <= 0)
            return;
        message.setDelayedReply(true);
        QTimer::singleShot(m_p->raiseAnswerMs, m_p, [p = m_p, reply = message.createReply()] {
            p->bus().send(reply);
            ++p->lateRaiseAnswers;
        });
    }

private:
    FakeMprisPlayer *m_p;
};

class FakeMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanSeek READ canSeek)
public:
    explicit FakeMprisPlayerAdaptor(FakeMprisPlayer *p) : QDBusAbstractAdaptor(p), m_p(p) {}
    QString playbackStatus() const { return m_p->props.value(QStringLiteral("PlaybackStatus")).toString(); }
    QString loopStatus() const { return m_p->props.value(QStringLiteral("LoopStatus")).toString(); }
    double rate() const { return m_p->props.value(QStringLiteral("Rate")).toDouble(); }
    bool shuffle() const { return m_p->props.value(QStringLiteral("Shuffle")).toBool(); }
    QVariantMap metadata() const { return m_p->props.value(QStringLiteral("Metadata")).toMap(); }
    double volume() const { return m_p->props.value(QStringLiteral("Volume")).toDouble(); }
    qlonglong position() const { return m_p->props.value(QStringLiteral("Position")).toLongLong(); }
    bool canSeek() const { return m_p->props.value(QStringLiteral("CanSeek")).toBool(); }

    void setLoopStatus(const QString &value) { m_p->record(QStringLiteral("Set LoopStatus ") + value); }
    void setShuffle(bool value)
    {
        m_p->record(QStringLiteral("Set Shuffle ") + (value ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void setVolume(double value) { m_p->record(QStringLiteral("Set Volume ") + QString::number(value)); }

public slots:
    void PlayPause() { m_p->record(QStringLiteral("PlayPause")); }
    void Play() { m_p->record(QStringLiteral("Play")); }
    void Pause() { m_p->record(QStringLiteral("Pause")); }
    void Next() { m_p->record(QStringLiteral("Next")); }
    void Previous() { m_p->record(QStringLiteral("Previous")); }
    void Seek(qlonglong offset) { m_p->record(QStringLiteral("Seek ") + QString::number(offset)); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        m_p->record(QStringLiteral("SetPosition %1 %2").arg(track.path()).arg(position));
    }

signals:
    void Seeked(qlonglong Position);

private:
    FakeMprisPlayer *m_p;
};

// A player that owns its name but never answers: every call to its object is taken and
// left without a reply, as by a player whose main loop hangs. It can still send signals.
class SilentMprisPlayer : public QDBusVirtualObject {
    Q_OBJECT
public:
    SilentMprisPlayer(QDBusConnection bus, QString busName) : m_bus(std::move(bus)), m_busName(std::move(busName)) {}
    bool publish()
    {
        return m_bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this)
            && m_bus.registerService(m_busName);
    }
    QDBusConnection &bus() { return m_bus; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        message.setDelayedReply(true); // and never reply
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

private:
    QDBusConnection m_bus;
    QString m_busName;
};
