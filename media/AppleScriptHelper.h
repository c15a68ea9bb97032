// Turns the two players' command texts into MPRIS calls and property reads; no script runs.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <expected>
#include <functional>

// Why a script did not run: domain "AppleScriptError", code 1, and what the player said.
struct AppleScriptError {
    static inline const QString domain = QStringLiteral("AppleScriptError");
    static constexpr int code = 1;
    // "message" and "name" for a player's own error; "description" alone otherwise.
    QVariantMap userInfo;

    QString description() const;
    // The error with only a description, "Unknown error" when none is given.
    static AppleScriptError unknown(const QString &description = QStringLiteral("Unknown error"));
};

// What a script's last statement answered: its items in order, counted from 0 here (an
// item the player does not have is an invalid QVariant). A command answers no items.
using AppleScriptResult = std::expected<QVariantList, AppleScriptError>;

// Item `index` of a state script's answer as text: "Unknown" when the player has none.
QString appleScriptTextItem(const QVariantList &items, int index);

// The one way the media sources reach the Spotify and music applications. They send fixed
// command texts, word for word those of media/PlayerScripts.h (a status query, play/pause,
// next, previous, seek, volume, shuffle and repeat); each known text becomes the matching
// MPRIS call or property read on that application's player. Nothing is interpreted or
// handed to a shell: a text that is not one of the known scripts fails with the error, as
// does a player that is not on the bus (no call ever starts one). GUI thread; every call
// is asynchronous and answers once, on a later turn of the event loop, unless `context`
// or the runner is gone by then.
class AppleScriptHelper : public QObject {
    Q_OBJECT
public:
    // The players: Spotify's and the desktop music application's MPRIS bus names.
    struct Players {
        QString spotify;
        QString music;
    };
    static Players defaultPlayers();

    explicit AppleScriptHelper(QDBusConnection bus, QObject *parent = nullptr);
    AppleScriptHelper(QDBusConnection bus, Players players, QObject *parent = nullptr);

    void execute(const QString &source, const QObject *context, std::function<void(AppleScriptResult)> done);

    QDBusConnection bus() const { return m_bus; }
    const Players &players() const { return m_players; }

    // The largest artwork file read for the music application's track.
    static constexpr qint64 maximumArtworkBytes = 16 * 1024 * 1024;

private:
    enum class Application { spotify, music };
    using Done = std::function<void(AppleScriptResult)>;

    QString busNameOf(Application app) const;
    void runCommand(Application app, const QString &command, Done done);
    void readStatus(Application app, Done done);
    void call(Application app, const QString &method, const QVariantList &arguments, Done done);
    void setProperty(Application app, const QString &name, const QVariant &value, Done done);
    void getAll(Application app, std::function<void(std::expected<QVariantMap, AppleScriptError>)> done);
    void toggleProperty(Application app, const QString &name, std::function<QVariant(const QVariant &)> next,
                        Done done);
    void setPosition(Application app, double seconds, Done done);

    QDBusConnection m_bus;
    Players m_players;
};
