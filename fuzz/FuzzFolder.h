#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A private folder for a fuzz target's files, made once per process and emptied before
// each input, so that what one input left cannot change how the next one reads.
class FuzzFolder {
public:
    FuzzFolder() : m_dir(QDir::tempPath() + QStringLiteral("/pelmora-fuzz-XXXXXX")) {}

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    void empty() const
    {
        QDir dir(m_dir.path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(name);
    }

    void write(const QString &name, const char *data, size_t size) const
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data, qint64(size)) != qint64(size))
            qFatal("cannot write the fuzz input");
    }

private:
    QTemporaryDir m_dir;
};
