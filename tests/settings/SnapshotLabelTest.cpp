// A label drawn from its snapshot looks as the plain label does, whole and in parts, and
// follows its text and font.
#include "settings/SnapshotLabel.h"

#include <QImage>

#include <gtest/gtest.h>

namespace SnapshotLabelTests {

// Two labels of the same text over the same dark fill: a plain one and a snapshot one.
struct LabelPair {
    QWidget plainHost, snapshotHost;
    QLabel *plain = new QLabel(QStringLiteral("Pelmora Island 欢迎"), &plainHost);
    SnapshotLabel *snapshot = new SnapshotLabel(QStringLiteral("Pelmora Island 欢迎"), &snapshotHost);

    LabelPair()
    {
        for (QWidget *host : {&plainHost, &snapshotHost}) {
            host->resize(220, 60);
            host->setAutoFillBackground(true);
            QPalette palette = host->palette();
            palette.setColor(QPalette::Window, QColor(30, 30, 40));
            host->setPalette(palette);
        }
        for (QLabel *label : {plain, static_cast<QLabel *>(snapshot)}) {
            QFont font = label->font();
            font.setPointSize(16);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 150));
            label->setPalette(palette);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            label->setGeometry(10, 5, 200, 50);
        }
    }

    // The host drawn where `part` of it needs drawing; the rest stays black.
    static QImage drawn(QWidget &host, const QRect &part)
    {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        host.render(&image, QPoint(), QRegion(part));
        return image;
    }
    // The largest difference of a channel between the two hosts' drawings of `part`.
    int difference(const QRect &part)
    {
        const QImage a = drawn(plainHost, part), b = drawn(snapshotHost, part);
        int most = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        return most;
    }
};

TEST(SnapshotLabel, LooksAsThePlainLabelWholeAndInPartsFromOneSnapshot)
{
    LabelPair pair;
    EXPECT_LE(pair.difference(pair.plainHost.rect()), 1);
    // Small squares here and there, as the sparkles beneath repaint them.
    for (const QRect &part : {QRect(20, 10, 14, 14), QRect(105, 22, 9, 13), QRect(190, 40, 12, 12)})
        EXPECT_LE(pair.difference(part), 1) << part.x() << "," << part.y();
    EXPECT_EQ(pair.snapshot->snapshotsTaken(), 1) << "the parts are copied, not drawn again";
}

TEST(SnapshotLabel, ANewTextFontOrSizeIsDrawnAfresh)
{
    LabelPair pair;
    ASSERT_LE(pair.difference(pair.plainHost.rect()), 1);
    const std::vector<std::pair<const char *, std::function<void(QLabel *)>>> changes{
        {"text", [](QLabel *l) { l->setText(QStringLiteral("Welcome")); }},
        {"font", [](QLabel *l) { QFont f = l->font(); f.setPointSize(11); l->setFont(f); }},
        {"colour", [](QLabel *l) {
             QPalette p = l->palette();
             p.setColor(QPalette::WindowText, Qt::yellow);
             l->setPalette(p);
         }},
        {"size", [](QLabel *l) { l->setGeometry(10, 5, 120, 50); }},
    };
    for (const auto &[what, change] : changes) {
        const QImage before = LabelPair::drawn(pair.snapshotHost, pair.snapshotHost.rect());
        change(pair.plain);
        change(pair.snapshot);
        EXPECT_NE(LabelPair::drawn(pair.snapshotHost, pair.snapshotHost.rect()), before) << what;
        EXPECT_LE(pair.difference(pair.plainHost.rect()), 1) << what;
    }
}

} // namespace SnapshotLabelTests
