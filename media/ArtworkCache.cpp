/*
 * Bodies are looked up in memory first and fetched from the disk cache on a miss, while metadata,
 * sizes and writes go straight to disk. A download enters memory only when it is first read back.
 * The map, the order list and the byte count describe the same entries, so they must change
 * together.
 */
#include "media/ArtworkCache.h"

#include <QBuffer>
#include <QNetworkDiskCache>

ArtworkCache::ArtworkCache(QNetworkDiskCache *disk, qint64 memoryCapacity, QObject *parent)
    : QAbstractNetworkCache(parent), m_disk(disk), m_capacity(memoryCapacity)
{
    // Takes ownership, so the disk cache lives as long as this object.
    m_disk->setParent(this);
}

QNetworkCacheMetaData ArtworkCache::metaData(const QUrl &url)
{
    return m_disk->metaData(url);
}

void ArtworkCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    m_disk->updateMetaData(metaData);
}

QIODevice *ArtworkCache::data(const QUrl &url)
{
    QByteArray body;
    if (auto it = m_memory.constFind(url); it != m_memory.constEnd()) {
        body = *it;
        m_order.removeOne(url);
        m_order.append(url);
    } else {
        QIODevice *device = m_disk->data(url);
        if (!device)
            return nullptr;
        body = device->readAll();
        delete device;
        keep(url, body);
    }
    auto *buffer = new QBuffer;
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

bool ArtworkCache::remove(const QUrl &url)
{
    forget(url);
    return m_disk->remove(url);
}

qint64 ArtworkCache::cacheSize() const
{
    return m_disk->cacheSize();
}

QIODevice *ArtworkCache::prepare(const QNetworkCacheMetaData &metaData)
{
    // A new answer replaces whatever was kept of the old one.
    forget(metaData.url());
    return m_disk->prepare(metaData);
}

void ArtworkCache::insert(QIODevice *device)
{
    m_disk->insert(device);
}

void ArtworkCache::clear()
{
    m_memory.clear();
    m_order.clear();
    m_memorySize = 0;
    m_disk->clear();
}

void ArtworkCache::keep(const QUrl &url, const QByteArray &body)
{
    // A body over the whole capacity would push everything out and still not fit.
    if (body.size() > m_capacity)
        return;
    // Drops an older copy first, so its bytes are not counted twice nor its address listed twice.
    forget(url);
    // With a capacity of 100, 90 held and 35 arriving, dropping an oldest body of 30 leaves 60,
    // and 95 fits.
    while (m_memorySize + body.size() > m_capacity && !m_order.isEmpty())
        forget(m_order.first());
    m_memory.insert(url, body);
    m_order.append(url);
    m_memorySize += body.size();
}

void ArtworkCache::forget(const QUrl &url)
{
    if (auto it = m_memory.find(url); it != m_memory.end()) {
        m_memorySize -= it->size();
        m_memory.erase(it);
        // Comes last because url may refer to an element of this very list.
        m_order.removeOne(url);
    }
}
