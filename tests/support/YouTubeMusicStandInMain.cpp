// The loopback stand-in of the YouTube Music desktop client as a program, for trying the
// source by hand: a player with three tracks that answers the local API and pushes its
// changes on the WebSocket. Run it under the client's executable name (a link) so that the
// island sees the client running. Usage: pelmora-test-youtube-music [port]
#include "tests/support/YouTubeMusicStandIn.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : quint16(26538);
    YouTubeMusicStandIn standIn(port);
    if (!standIn.isListening()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }

    const QStringList titles{QStringLiteral("Night Drive"), QStringLiteral("Harbour Lights"), QStringLiteral("Low Tide")};
    int track = 0;
    bool paused = false;
    int volume = 50;
    bool liked = false;

    const auto song = [&] {
        return QJsonObject{{"title", titles[track]}, {"artist", "Stand-in Band"}, {"album", "Loopback"},
                           {"isPaused", paused},     {"elapsedSeconds", 12},     {"songDuration", 200},
                           {"volume", volume}};
    };
    const auto publish = [&](const char *type) {
        standIn.setAnswer("GET /api/v1/song", {200, QJsonDocument(song()).toJson(QJsonDocument::Compact), {}});
        standIn.setAnswer("GET /api/v1/like-state",
                          {200, liked ? QByteArray(R"({"state":"LIKE"})") : QByteArray(R"({"state":"INDIFFERENT"})"), {}});
        if (type)
            standIn.send(QJsonDocument(QJsonObject{{"type", type}, {"song", song()}}).toJson(QJsonDocument::Compact));
    };
    publish(nullptr);

    QObject::connect(&standIn, &YouTubeMusicStandIn::requestArrived, [&](const QByteArray &path) {
        const auto request = standIn.requests.last();
        std::printf("%s %s %s\n", request.method.constData(), path.constData(), request.body.constData());
        std::fflush(stdout);
        if (request.method != "POST")
            return;
        if (path == "/api/v1/toggle-play") {
            paused = !paused;
            publish("PLAYER_STATE_CHANGED");
        } else if (path == "/api/v1/next" || path == "/api/v1/previous") {
            track = (track + (path == "/api/v1/next" ? 1 : int(titles.size()) - 1)) % int(titles.size());
            publish("VIDEO_CHANGED");
        } else if (path == "/api/v1/volume") {
            volume = QJsonDocument::fromJson(request.body).object().value("volume").toInt(volume);
            publish(nullptr);
            standIn.send(QJsonDocument(QJsonObject{{"type", "VOLUME_CHANGED"}, {"volume", volume}}).toJson());
        } else if (path == "/api/v1/like") {
            liked = !liked;
            publish(nullptr);
        }
    });
    QObject::connect(&standIn, &YouTubeMusicStandIn::socketOpened, [] {
        std::printf("socket opened\n");
        std::fflush(stdout);
    });
    return app.exec();
}
