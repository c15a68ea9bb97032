#include "media/JSONLinesPipeHandler.h"

#include "platform/Diagnostics.h"

#include <QIODevice>
#include <QProcess>

#include <utility>

namespace diag = pelmora::diag;

namespace {

const QString pipeHandlerTag = QStringLiteral("JSONLinesPipeHandler");
constexpr qsizetype keptCapacity = qsizetype(8) * 1024 * 1024;

} // namespace

JSONLinesPipeHandler::JSONLinesPipeHandler(QIODevice *device, QObject *parent, qsizetype maxLineBytes)
    : QObject(parent), m_device(device), m_maxLineBytes(maxLineBytes)
{
}

JSONLinesPipeHandler::~JSONLinesPipeHandler() = default;

void JSONLinesPipeHandler::readJSONLines(LineHandler onLine)
{
    if (m_started || m_closed)
        return;
    m_started = true;
    m_reading = true;
    m_onLine = std::move(onLine);
    if (m_device) {
        connect(m_device, &QIODevice::readyRead, this, &JSONLinesPipeHandler::pump);
        connect(m_device, &QIODevice::readChannelFinished, this, &JSONLinesPipeHandler::endOfStream);
        // Someone else closing the device ends the stream too, after the complete lines left in it.
        connect(m_device, &QIODevice::aboutToClose, this, &JSONLinesPipeHandler::endOfStream);
        if (auto *process = qobject_cast<QProcess *>(m_device.data())) {
            connect(process, &QProcess::finished, this, &JSONLinesPipeHandler::endOfStream);
            connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart) {
                    endOfStream();
                } else if (error == QProcess::ReadError && m_reading) {
                    diag::plain(diag::Level::warning, QStringLiteral("Error processing JSON stream: ") + m_device->errorString());
                    stopReading();
                    emit finished();
                }
            });
        }
    }
    // Bytes may already wait, and the stream may already be over (a quick adapter that
    // has exited): neither announces itself again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_reading)
                return;
            pump();
            if (!m_reading)
                return;
            auto *process = qobject_cast<QProcess *>(m_device.data());
            if (!m_device || !m_device->isOpen() || (process && process->state() == QProcess::NotRunning))
                endOfStream();
        },
        Qt::QueuedConnection);
}

void JSONLinesPipeHandler::pump()
{
    // onLine may spin the event loop; a nested readyRead must not let later lines overtake
    // the one being handled. The outer pass reads what arrived meanwhile.
    if (!m_reading || m_pumping)
        return;
    m_pumping = true;
    const QPointer<JSONLinesPipeHandler> self(this);
    while (m_reading && m_device && m_device->bytesAvailable() > 0) {
        const QByteArray chunk = m_device->readAll();
        if (chunk.isEmpty())
            break;
        if (!consume(chunk)) {
            if (!self)
                return;
            break;
        }
    }
    m_pumping = false;
    if (m_endPending)
        endOfStream();
}

bool JSONLinesPipeHandler::consume(QByteArrayView chunk)
{
    while (!chunk.isEmpty()) {
        const qsizetype lineFeed = chunk.indexOf('\n');
        if (m_discarding) {
            if (lineFeed < 0)
                return true;
            m_discarding = false;
            chunk = chunk.sliced(lineFeed + 1);
            continue;
        }
        if (lineFeed < 0) {
            if (m_buffer.size() + chunk.size() > m_maxLineBytes) {
                dropOversizedLine(m_buffer.size() + chunk.size());
                m_discarding = true;
            } else {
                m_buffer.append(chunk);
            }
            return true;
        }
        const QByteArrayView rest = chunk.sliced(lineFeed + 1);
        if (m_buffer.size() + lineFeed > m_maxLineBytes) {
            dropOversizedLine(m_buffer.size() + lineFeed);
        } else if (m_buffer.isEmpty()) {
            // The common case: the whole line sits in this chunk, no copy.
            if (!deliver(chunk.first(lineFeed)))
                return false;
        } else {
            // Decoded in place: onLine runs after the decode, and nothing appends meanwhile.
            m_buffer.append(chunk.first(lineFeed));
            if (!deliver(m_buffer))
                return false;
            // Artwork lines come one after another: keep their room, unless it was huge.
            if (m_buffer.capacity() > keptCapacity)
                m_buffer = QByteArray();
            else
                m_buffer.resize(0);
        }
        chunk = rest;
    }
    return true;
}

bool JSONLinesPipeHandler::deliver(QByteArrayView line)
{
    if (line.isEmpty())
        return true;
    std::optional<NowPlayingUpdate> update = decodeNowPlayingLine(line);
    if (!update) {
        m_resync = true;
        return true; // the adapter's next line may well be fine
    }
    if (std::exchange(m_resync, false))
        update->diff = false;
    m_artwork.carry(*update);
    // A copy: onLine may close or even delete the handler while it runs.
    const LineHandler onLine = m_onLine;
    const QPointer<JSONLinesPipeHandler> self(this);
    if (onLine)
        onLine(*update);
    return self && m_reading;
}

void JSONLinesPipeHandler::dropOversizedLine(qsizetype atLeast)
{
    m_buffer = QByteArray();
    m_resync = true;
    diag::warning(QStringLiteral("Skipped an adapter line of more than %1 bytes (%2 or more)")
                      .arg(m_maxLineBytes)
                      .arg(atLeast),
                  pipeHandlerTag);
}

void JSONLinesPipeHandler::endOfStream()
{
    if (!m_reading)
        return;
    if (m_pumping) {
        m_endPending = true;
        return;
    }
    m_endPending = false;
    const QPointer<JSONLinesPipeHandler> self(this);
    pump(); // complete lines still buffered by the device come first
    if (!self || !m_reading)
        return;
    stopReading(); // an unended last line goes with the buffer
    emit finished();
}

void JSONLinesPipeHandler::stopReading()
{
    m_reading = false;
    m_artwork.clear();
    m_endPending = false;
    m_discarding = false;
    m_buffer = QByteArray();
    m_onLine = nullptr;
    if (m_device)
        disconnect(m_device, nullptr, this, nullptr);
}

void JSONLinesPipeHandler::close()
{
    if (m_closed)
        return;
    m_closed = true;
    stopReading();
    if (!m_device)
        return;
    if (auto *process = qobject_cast<QProcess *>(m_device.data()))
        process->closeReadChannel(process->readChannel()); // QProcess::close() would kill it
    else
        m_device->close();
}
