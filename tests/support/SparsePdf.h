#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

// A real one-page PDF, black, made `size` bytes long: the document, a hole (no disk taken),
// then its closing "startxref" again, where a reader looks first. The PDF library reads the
// head and the tail only, so a file of gigabytes opens at once. False when it cannot be made.
inline bool writeSparsePdf(const QString &path, qint64 size)
{
    QByteArray document;
    {
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.fillRect(painter.viewport(), Qt::black);
    }
    const qsizetype start = document.lastIndexOf("startxref");
    if (start < 0)
        return false;
    const QByteArray tail = '\n' + document.mid(start);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(document) == document.size()
        && file.seek(size - tail.size()) && file.write(tail) == tail.size() && file.size() == size;
}
