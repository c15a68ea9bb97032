#pragma once

#include <QAbstractNetworkCache>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>

class QNetworkDiskCache;

// The artwork's answers kept in memory in front of the disk cache: the bodies read back
// lately, most recent last, up to a number of bytes. The disk cache decides what may be
// kept and for how long (the protocol's rules); this tier only spares reading it again,
// and forgets an answer whenever the disk cache does.
class ArtworkCache : public QAbstractNetworkCache {
    Q_OBJECT
public:
    ArtworkCache(QNetworkDiskCache *disk, qint64 memoryCapacity, QObject *parent = nullptr);

    QNetworkDiskCache *disk() const { return m_disk; }
    qint64 memoryCapacity() const { return m_capacity; }
    qint64 memorySize() const { return m_memorySize; }
    bool inMemory(const QUrl &url) const { return m_memory.contains(url); }

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;
    QIODevice *data(const QUrl &url) override;
    bool remove(const QUrl &url) override;
    qint64 cacheSize() const override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;

public slots:
    void clear() override;

private:
    void keep(const QUrl &url, const QByteArray &body);
    void forget(const QUrl &url);

    QNetworkDiskCache *m_disk;
    qint64 m_capacity;
    qint64 m_memorySize = 0;
    QHash<QUrl, QByteArray> m_memory;
    QList<QUrl> m_order; // least recently used first
};
