#pragma once

// A shelf as users fill it, for the benchmarks of the shelf's store and model: mostly files,
// some texts and links. The files are real, so that the items hold references as the program
// makes them and building keys resolves them.

#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfItem.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

// `count` one-byte files in `folder`, named by `name` (its %1 is the file's number), and their
// references.
inline QList<QByteArray> makeFileReferences(const QString &folder, const QString &name, int count)
{
    QList<QByteArray> references;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + u'/' + name.arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        references.append(BookmarkHelpers::create(path).value());
    }
    return references;
}

// `count` items, half of them files of `references` taken in turn, a quarter texts, a
// quarter links.
inline QList<ShelfItem> makeFilledShelf(qsizetype count, const QList<QByteArray> &references)
{
    QList<ShelfItem> items;
    items.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        switch (i % 4) {
        case 0:
        case 1:
            // Several items may hold the same file; items already on a shelf stay as they are.
            items.append({QUuid::createUuid(), ShelfItemKind::file(references[i % references.size()]), false});
            break;
        case 2:
            items.append({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("a dropped note, number %1\n").arg(i)), false});
            break;
        default:
            items.append({QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/page/%1").arg(i))), false});
        }
    }
    return items;
}
