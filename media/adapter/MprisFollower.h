#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Follows the MPRIS players on a bus and writes what the followed one plays as JSON lines:
// {"payload": {...}, "diff": false} for a whole state (the first line about a player), and
// {"payload": {...}, "diff": true} with only the fields that changed since the last line,
// plus the artwork, which every line carries while there is one (the reader drops artwork
// that a line leaves out).
//
// The followed player is the one that most recently started playing; at start a playing
// one if any, else the first found. When it goes away another one takes over.
class MprisFollower : public QObject {
    Q_OBJECT
public:
    // `write` receives every line, without its line feed.
    explicit MprisFollower(QDBusConnection bus, std::function<void(const QByteArray &)> write,
                           QObject *parent = nullptr);

    // Subscribes and reads the players already there; false when the bus does not answer.
    bool start();

    // Artwork larger than this is left out: it travels inline through a pipe.
    static constexpr qint64 maxArtworkBytes = qint64(10) * 1024 * 1024;
    // Texts (title, artist, album, track id) are cut to this many UTF-8 bytes: a player
    // may send anything, and a line the reader cannot take is a line it never sees.
    static constexpr qsizetype maxTextBytes = 4096;

private slots:
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &invalidated, const QDBusMessage &message);
    void onSeeked(qlonglong position, const QDBusMessage &message);

private:
    struct Player {
        QString busName;
        QString owner;          // unique name, which signals come from
        QVariantMap properties; // of org.mpris.MediaPlayer2.Player
        QString desktopEntry;
        quint64 startedPlaying = 0; // order in which players started playing; 0 never seen
        quint64 serial = 0;         // tells this appearance of the name from a later one
        int unanswered = 0;         // first reads still out; acted on once none are
        bool initial = false;       // there when we started
        bool followWhenReady = false;
    };

    void addPlayer(const QString &busName, const QString &owner, bool initial = false);
    void onFirstReadDone(const QString &busName, quint64 serial);
    void playerReady(Player &player);
    void endStartup();
    void removePlayer(const QString &busName);
    QString playerForSender(const QString &sender) const;
    void follow(const QString &busName);
    void followBest();
    void markPlaying(Player &player);
    void afterPlayerChange(const QString &busName, bool wasPlaying);

    // Every call to a player goes out on its own with a deadline: one that never answers
    // delays neither the others nor the lines. `done` gets the reply, or an error one.
    void callPlayer(const QString &busName, const QString &interface, const QString &method,
                    const QVariantList &args, int timeoutMs, std::function<void(const QDBusMessage &)> done);

    QJsonObject payloadOf(const Player &player, std::optional<qint64> position);
    // A line wants the position as read at that moment: it is asked for, and the line
    // written when it comes (or its deadline passes). Requests meanwhile join the next read.
    void requestLine(bool full, bool alwaysPosition);
    void readPositionThenWrite();
    void writeFull(std::optional<qint64> position);
    void writeDiff(bool alwaysPosition, std::optional<qint64> position);
    void writeLine(const QJsonObject &payload, bool diff);

    QString artworkFor(const QString &artUrl); // Base64, "" while unknown or none
    void fetchArtwork(const QUrl &url);

    QDBusConnection m_bus;
    std::function<void(const QByteArray &)> m_write;
    QHash<QString, Player> m_players; // by bus name
    QString m_followed;
    QJsonObject m_lastSent; // the state the reader holds after our last line
    quint64 m_playingOrder = 0;
    quint64 m_serials = 0;
    bool m_startingUp = false; // until the players there at start answered, or the grace ended

    struct LineRequest {
        bool full = false;
        bool alwaysPosition = false;
        bool any() const { return full || alwaysPosition || wanted; }
        bool wanted = false;
    };
    LineRequest m_request;       // waiting for the next position read
    LineRequest m_inFlight;      // the read under way answers these
    bool m_readingPosition = false;
    quint64 m_readEpoch = 0;     // a read's answer counts only while this is still its own

    QNetworkAccessManager *m_network = nullptr;
    QString m_artUrl;      // the URL m_artwork belongs to
    QString m_artwork;     // Base64
    QNetworkReply *m_artReply = nullptr;
};
