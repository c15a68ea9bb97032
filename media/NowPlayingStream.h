#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// What the now-playing adapter knows about the playing track. Every field may be missing:
// a diff line carries only what changed. JSON null reads as missing.
struct NowPlayingPayload {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<double> duration;    // seconds
    std::optional<double> elapsedTime; // seconds, as read at timestamp
    std::optional<qint64> shuffleMode; // 1 is off
    std::optional<qint64> repeatMode;  // 1 off, 2 one, 3 all
    std::optional<QString> artworkData; // Base64, kept as sent (the merge trims it)
    std::optional<QString> timestamp;   // ISO 8601, kept as sent (the merge parses it)
    std::optional<double> playbackRate;
    std::optional<bool> playing;
    std::optional<QString> parentApplicationBundleIdentifier;
    std::optional<QString> bundleIdentifier;
    std::optional<double> volume; // 0 to 1

    // Our adapter's own keys, which name the player the state belongs to: its MPRIS bus
    // name and the track's MPRIS id. Only the controller's commands use them.
    std::optional<QString> busName;
    std::optional<QString> trackId;

    friend bool operator==(const NowPlayingPayload &, const NowPlayingPayload &) = default;
};

// One line of the adapter's output.
struct NowPlayingUpdate {
    NowPlayingPayload payload;
    std::optional<bool> diff; // true: the payload holds only the changed fields

    friend bool operator==(const NowPlayingUpdate &, const NowPlayingUpdate &) = default;
};

// Decodes one line (without its line feed) as given: no trimming, unknown keys ignored.
// A missing "payload", or a present key of the wrong JSON type, makes the whole line
// undecodable; so does a non-integral number for the two modes.
std::optional<NowPlayingUpdate> decodeNowPlayingLine(QByteArrayView line);

// Reads the adapter's standard output, one JSON object per line, and hands every decodable
// update to its caller in the order the adapter wrote them. Lives on the GUI thread beside
// the process; it reads the device but does not own it.
class JSONLinesPipeHandler : public QObject {
    Q_OBJECT
public:
    using LineHandler = std::function<void(const NowPlayingUpdate &)>;

    // Artwork travels inline as Base64 and can reach several MiB; a line longer than this
    // is a broken adapter and would only grow the buffer.
    static constexpr qsizetype defaultMaxLineBytes = qsizetype(32) * 1024 * 1024;

    explicit JSONLinesPipeHandler(QIODevice *device, QObject *parent = nullptr,
                                  qsizetype maxLineBytes = defaultMaxLineBytes);
    ~JSONLinesPipeHandler() override;

    // Starts reading: from the next turn of the event loop, every complete, decodable line
    // goes to onLine, which finishes before the next line is taken. Call it once, after the
    // process has started (the device is open). Reading ends, with finished(), when the
    // stream closes; an unended last line is dropped.
    void readJSONLines(LineHandler onLine);

    // Stops reading and closes the read end: for a process its standard output only (the
    // process is the owner's to end), any other device is closed. Safe to call again, and
    // from inside onLine. finished() is not emitted for a close.
    void close();

    bool isReading() const { return m_reading; }

signals:
    // Reading ended without a close: the adapter exited or closed its output, never
    // started, or its output could not be read. Emitted once.
    void finished();

private:
    void pump();
    bool consume(QByteArrayView chunk);
    bool deliver(QByteArrayView line);
    void endOfStream();
    void stopReading();
    void dropOversizedLine(qsizetype atLeast);

    QPointer<QIODevice> m_device;
    const qsizetype m_maxLineBytes;
    LineHandler m_onLine;
    QByteArray m_buffer; // the unended tail of the stream, as bytes: a character may be split
    bool m_discarding = false; // inside an oversized line, until its line feed
    bool m_started = false;
    bool m_reading = false;
    bool m_closed = false;
    bool m_pumping = false;  // onLine may spin the event loop; lines must not overtake
    bool m_endPending = false;
};
