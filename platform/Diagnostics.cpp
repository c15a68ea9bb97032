#include "platform/Diagnostics.h"

#include <QMutex>

#include <cstdio>

#include <syslog.h>

namespace pelmora::diag {
namespace {

QMutex &sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

Sink &currentSink()
{
    static Sink sink;
    return sink;
}

void emitLine(const QString &text)
{
    QMutexLocker lock(&sinkMutex());
    if (currentSink()) {
        currentSink()(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString tagged(const QString &text, const QString &tag)
{
    return tag.isEmpty() ? text : QLatin1Char('[') + tag + QLatin1String("] ") + text;
}

} // namespace

QString markerText(Marker marker)
{
    switch (marker) {
    case Marker::Failure: return QStringLiteral("❌ ");
    case Marker::Warning: return QStringLiteral("⚠️ ");
    case Marker::Security: return QStringLiteral("🔐 ");
    case Marker::Persistence: return QStringLiteral("📦 ");
    case Marker::Success: return QStringLiteral("✅ ");
    case Marker::Thumbnail: return QStringLiteral("🔍 ");
    case Marker::Sound: return QStringLiteral("🔊 ");
    }
    return {};
}

void systemLog(const QString &text)
{
    {
        QMutexLocker lock(&sinkMutex());
        if (currentSink()) {
            currentSink()(text);
            return;
        }
    }
    ::syslog(LOG_USER | LOG_INFO, "%s", text.toUtf8().constData());
}

void line(Marker marker, const QString &text, const QString &tag)
{
    emitLine(markerText(marker) + tagged(text, tag));
}

void plain(const QString &text, const QString &tag)
{
    emitLine(tagged(text, tag));
}

Sink setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

} // namespace pelmora::diag
