// Every symbol name the program's sources use has a drawing of our own: a name the icon
// theme lacks would otherwise draw nothing at all. The names are read from the sources as
// the code passes them: arguments of the functions that take a symbol, values given to a
// symbol, what the functions that pick a symbol return, and the columns of tables that hold
// symbols.
#include "core/Symbols.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

namespace SymbolDrawingsTests {

// What a symbol name looks like: "gear", "speaker.wave.2".
const QRegularExpression &symbolShape()
{
    static const QRegularExpression shape(QStringLiteral("^[a-z][a-z0-9]*(\\.[a-z0-9]+)*$"));
    return shape;
}

// The source with its comments blanked and its string literals kept.
QString withoutComments(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == u'"' || c == u'\'') {
            for (++i; i < out.size() && out[i] != c; ++i)
                if (out[i] == u'\\')
                    ++i;
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
            while (i < out.size() && out[i] != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
            while (i + 1 < out.size() && !(out[i] == u'*' && out[i + 1] == u'/'))
                out[i++] = u' ';
            if (i + 1 < out.size())
                out[i] = out[i + 1] = u' ';
        }
    }
    return out;
}

// Where the bracket opened at `open` closes, skipping string literals; -1 when it does not.
qsizetype closing(const QString &s, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'"') {
            for (++i; i < s.size() && s[i] != u'"'; ++i)
                if (s[i] == u'\\')
                    ++i;
        } else if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u'}' || c == u']') {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

// The comma-separated parts of s[from, to) at the outermost level.
QStringList topLevelParts(const QString &s, qsizetype from, qsizetype to)
{
    QStringList parts;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s[i];
        if (c == u'"' || c == u'(' || c == u'{' || c == u'[') {
            const qsizetype end = c == u'"' ? s.indexOf(u'"', i + 1) : closing(s, i);
            if (end < 0)
                break;
            i = end;
        } else if (c == u',') {
            parts << s.mid(start, i - start);
            start = i + 1;
        }
    }
    parts << s.mid(start, to - start);
    return parts;
}

// The string literals in `code` that look like symbol names.
QStringList namesIn(const QString &code)
{
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\]*)\""));
    QStringList names;
    for (const auto &m : literal.globalMatch(code))
        if (symbolShape().match(m.captured(1)).hasMatch())
            names << m.captured(1);
    return names;
}

// The field is a string literal and nothing else: its text, else an empty string.
QString wholeLiteral(const QString &field)
{
    static const QRegularExpression literal(
        QStringLiteral("^\\s*(?:QStringLiteral\\(|QLatin1String\\(|u)?\"([^\"\\\\]*)\"\\)?\\s*$"));
    const auto m = literal.match(field);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A literal in a table that can only be a symbol name: dotted, and neither a file's name
// nor a reverse-domain name.
bool plainlySymbol(const QString &name)
{
    static const QRegularExpression notSymbol(
        QStringLiteral("^(org|com|net|io|public)\\.|\\.(json|txt|svg|png|xml|desktop|service|qm|ini|conf)$"));
    return name.contains(u'.') && symbolShape().match(name).hasMatch() && !notSymbol.match(name).hasMatch();
}

struct SourceFile {
    QString path;
    QString code;
};

QList<SourceFile> programSources()
{
    QList<SourceFile> files;
    for (const char *folder : {"core", "platform", "media", "shelf", "indicators", "hub", "island", "settings",
                               "shell", "tools"}) {
        QDirIterator it(QStringLiteral(PELMORA_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                files.append({file.fileName(), withoutComments(QString::fromUtf8(file.readAll()))});
        }
    }
    return files;
}

// Each symbol name used, with a file that uses it.
QHash<QString, QString> symbolNamesUsed()
{
    const QList<SourceFile> files = programSources();
    QHash<QString, QString> used;
    const auto add = [&used](const QStringList &names, const QString &path) {
        for (const QString &name : names)
            if (!used.contains(name))
                used.insert(name, path);
    };

    // Functions (and lambdas) that take a symbol by a parameter named so, and which one.
    static const QRegularExpression parameter(QStringLiteral("const QString\\s*&\\s*(symbol|icon)\\b"));
    static const QRegularExpression nameBefore(QStringLiteral("(\\w+)\\s*(?:=\\s*)?$"));
    QHash<QString, QSet<int>> takers;
    for (const SourceFile &f : files) {
        for (const auto &m : parameter.globalMatch(f.code)) {
            qsizetype open = m.capturedStart();
            int depth = 0;
            while (open > 0 && (f.code[open] != u'(' || depth > 0)) {
                if (f.code[open] == u')')
                    ++depth;
                else if (f.code[open] == u'(' && depth > 0)
                    --depth;
                --open;
            }
            const int index = int(topLevelParts(f.code, open + 1, m.capturedStart()).size()) - 1;
            QString before = f.code.left(open).trimmed();
            if (before.endsWith(u']')) // a lambda: the variable it is given to
                before = before.left(before.lastIndexOf(u'[')).trimmed();
            const auto name = nameBefore.match(before);
            if (name.hasMatch())
                takers[name.captured(1)].insert(index);
        }
    }

    for (const SourceFile &f : files) {
        // What is passed to them.
        for (auto taker = takers.cbegin(); taker != takers.cend(); ++taker) {
            const QRegularExpression call(QStringLiteral("\\b%1\\s*\\(").arg(taker.key()));
            for (const auto &m : call.globalMatch(f.code)) {
                const qsizetype open = m.capturedEnd() - 1;
                const qsizetype close = closing(f.code, open);
                if (close < 0)
                    continue;
                const QStringList args = topLevelParts(f.code, open + 1, close);
                for (int index : taker.value())
                    if (index < args.size())
                        add(namesIn(args[index]), f.path);
            }
        }
        // What is given to a symbol: `look.symbol = ...`, `const QString kShareSymbol = ...`.
        static const QRegularExpression assignment(QStringLiteral("\\b\\w*[sS]ymbol\\w*\\s*=(?!=)"));
        for (const auto &m : assignment.globalMatch(f.code)) {
            const qsizetype end = f.code.indexOf(u';', m.capturedEnd());
            if (end > 0)
                add(namesIn(f.code.mid(m.capturedEnd(), end - m.capturedEnd())), f.path);
        }
        // What the functions that pick a symbol return.
        static const QRegularExpression picker(QStringLiteral("\\b\\w*Symbol\\w*\\s*\\([^;{}]*\\)\\s*(?:const\\s*)?\\{"));
        static const QRegularExpression returned(QStringLiteral("\\breturn\\b[^;]*;"));
        for (const auto &m : picker.globalMatch(f.code)) {
            const qsizetype open = m.capturedEnd() - 1;
            const qsizetype close = closing(f.code, open);
            if (close < 0)
                continue;
            const QString body = f.code.mid(open, close - open);
            for (const auto &r : returned.globalMatch(body))
                add(namesIn(r.captured()), f.path);
        }
    }

    // Tables: a column of rows (of one width, in one file) that holds a symbol holds symbols.
    for (const SourceFile &f : files) {
        QList<QStringList> rows;
        for (qsizetype i = f.code.indexOf(u'{'); i >= 0; i = f.code.indexOf(u'{', i + 1)) {
            const qsizetype close = closing(f.code, i);
            if (close < 0)
                continue;
            const QStringList fields = topLevelParts(f.code, i + 1, close);
            if (fields.size() > 1 && !fields.join(QString()).contains(u';'))
                rows << fields;
        }
        QSet<std::pair<qsizetype, qsizetype>> symbolColumns;
        for (const QStringList &row : rows)
            for (qsizetype c = 0; c < row.size(); ++c) {
                const QString name = wholeLiteral(row[c]);
                if (!name.isEmpty() && (plainlySymbol(name) || used.value(name) == f.path))
                    symbolColumns.insert({row.size(), c});
            }
        for (const QStringList &row : rows)
            for (qsizetype c = 0; c < row.size(); ++c) {
                const QString name = wholeLiteral(row[c]);
                if (symbolColumns.contains({row.size(), c}) && symbolShape().match(name).hasMatch())
                    add({name}, f.path);
            }
    }
    return used;
}

// How much of a `side` square the drawing covers, from 0 to 1.
double coverage(const QIcon &icon, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, image.rect());
    p.end();
    int covered = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            covered += qAlpha(image.pixel(x, y)) > 128;
    return double(covered) / (side * side);
}

TEST(SymbolDrawings, EveryNameTheSourcesUseHasOneOfOurOwn)
{
    const QHash<QString, QString> used = symbolNamesUsed();
    // The walk finds names however the code passes them (else it proves nothing).
    for (const char *name : {"eye", "books.vertical", "info.circle", "globe", "folder", "pin", "pin.fill",
                             "square.and.arrow.up", "xmark.circle.fill", "doc.on.doc", "camera.fill", "speaker",
                             "light.min", "mic", "cpu", "network", "bolt.circle", "heart", "checkmark.circle.fill",
                             "speaker.3.fill", "gear", "doc.questionmark"})
        EXPECT_TRUE(used.contains(QLatin1String(name))) << name << " was not found in the sources";

    QStringList missing;
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        const QString path = QStringLiteral(":/pelmora/symbols/%1.svg").arg(it.key());
        if (!QFile::exists(path) || coverage(QIcon(path), 32) < 0.05)
            missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value().mid(int(sizeof(PELMORA_SOURCE_DIR))));
    }
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "no drawing of ours for: " << missing.join(QStringLiteral(", ")).toStdString();
}

// The header turns the unpinned pin by 45 degrees and shows the pinned one as it is: both
// drawings stand upright, head up and needle down, or the turned one lies on its side.
TEST(SymbolDrawings, ThePinStandsUpright)
{
    for (const char *name : {"pin", "pin.fill"}) {
        const QImage image = symbolImage(QLatin1String(name), 64, Qt::white);
        double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const double a = qAlpha(image.pixel(x, y)) / 255.0;
                sum += a;
                sx += a * x;
                sy += a * y;
                sxx += a * x * x;
                syy += a * y * y;
                sxy += a * x * y;
            }
        ASSERT_GT(sum, 0) << name;
        const double cx = sx / sum, cy = sy / sum;
        const double mu20 = sxx / sum - cx * cx, mu02 = syy / sum - cy * cy, mu11 = sxy / sum - cx * cy;
        // The direction of the drawing's long axis, 90 degrees when it stands upright.
        const double axis = std::abs(0.5 * std::atan2(2 * mu11, mu20 - mu02) * 180 / M_PI);
        EXPECT_NEAR(axis, 90, 10) << name;
        EXPECT_LT(cy, image.height() / 2.0) << name << ": the head is not at the top";
        EXPECT_NEAR(cx, image.width() / 2.0, 3) << name;
    }
}

// Views ask for the same symbols at every frame: each is drawn from its SVG once, and every
// later call with the same name, size, colour and pixel ratio shares that image.
TEST(SymbolDrawings, ASymbolIsDrawnOnceForEachSizeColourAndPixelRatio)
{
    const QString name = QStringLiteral("cpu");
    const QImage first = symbolImage(name, 24, QColor(255, 255, 255, 102), 2);
    EXPECT_EQ(symbolImage(name, 24, QColor(255, 255, 255, 102), 2).cacheKey(), first.cacheKey());
    EXPECT_EQ(first.size(), QSize(48, 48));
    EXPECT_EQ(first.devicePixelRatio(), 2);
    EXPECT_GT(qAlpha(first.pixel(24, 24)) + qAlpha(first.pixel(12, 12)) + qAlpha(first.pixel(24, 12)), 0)
        << "drawn, not blank";
    for (const QImage &other : {symbolImage(name, 24, Qt::red, 2), symbolImage(name, 24, QColor(255, 255, 255, 102), 1),
                                symbolImage(name, 32, QColor(255, 255, 255, 102), 2),
                                symbolImage(QStringLiteral("memorychip"), 24, QColor(255, 255, 255, 102), 2)})
        EXPECT_NE(other.cacheKey(), first.cacheKey());
    // A caller that changes its copy changes no one else's.
    QImage changed = symbolImage(name, 24, QColor(255, 255, 255, 102), 2);
    changed.fill(Qt::green);
    EXPECT_NE(symbolImage(name, 24, QColor(255, 255, 255, 102), 2).pixel(0, 0), changed.pixel(0, 0));
}

} // namespace SymbolDrawingsTests
