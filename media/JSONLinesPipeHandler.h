#pragma once

#include "media/NowPlayingPayload.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>

#include <functional>

class QIODevice;

// Reads the adapter's standard output, one JSON object per line, and hands every decodable
// update to its caller in the order the adapter wrote them. The adapter sends the artwork
// only when it changes; each update handed on carries the artwork in force (see
// NowPlayingArtwork). Lives on the GUI thread beside the process; it reads the device but
// does not own it.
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
    // A line was lost: the next one goes out as a whole state, since a diff would apply to
    // a state the reader never saw (another player's, perhaps).
    bool m_resync = false;
    NowPlayingArtwork m_artwork;
    bool m_started = false;
    bool m_reading = false;
    bool m_closed = false;
    bool m_pumping = false;  // onLine may spin the event loop; lines must not overtake
    bool m_endPending = false;
};
