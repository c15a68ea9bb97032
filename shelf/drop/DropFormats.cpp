/*
 * Sorts MIME type names into kinds and cuts URI list bodies into entries. The three predicates
 * compare the lower-cased base type and charset that splitMimeType returns, so case, spacing and
 * other parameters don't affect them.
 */
#include "shelf/drop/DropFormats.h"

#include <QStringList>

std::pair<QString, QString> splitMimeType(const QString &format)
{
    const QStringList parts = format.split(QLatin1Char(';'));
    // split() gives at least one part even for an empty format, so first() has an element to read.
    const QString base = parts.first().trimmed().toLower();
    QString charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts[i].trimmed();
        if (parameter.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            // 8 is the length of "charset="; if the parameter is repeated, the last one wins.
            charset = parameter.mid(8).trimmed().toLower();
            charset.remove(QLatin1Char('"'));
        }
    }
    return {base, charset};
}

bool isUtf8Text(const QString &format)
{
    const auto [base, charset] = splitMimeType(format);
    return base == kPlainTextFormat && (charset == u"utf-8" || charset == u"utf8");
}

bool isOtherCharsetText(const QString &format)
{
    const auto [base, charset] = splitMimeType(format);
    return base == kPlainTextFormat && !charset.isEmpty() && !isUtf8Text(format);
}

bool isDataFormat(const QString &format)
{
    const QString base = splitMimeType(format).first;
    // An exclusion list: "text/html" counts as data, while "text/plain;charset=utf-16" does not,
    // as only its base is compared.
    return base != kUriListFormat && base != kPlainTextFormat && base != kSuggestedNameFormat && base != u"text/x-moz-url"
        && base != u"application/x-kde4-urilist" && !base.startsWith(QStringLiteral("application/x-qt-"))
        && !base.startsWith(QStringLiteral("x-special/")) && base != u"xdnddirectsave0";
}

QList<QByteArray> uriListEntries(const QByteArray &body)
{
    QList<QByteArray> entries;
    for (const QByteArray &line : body.split('\n')) {
        // Trimming also takes off the CR that a CR LF line end leaves after the split.
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}
