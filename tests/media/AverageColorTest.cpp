/*
 * Checks both forms of averageColor: one returns an optional colour for encoded image bytes, the
 * other takes a context object and a callback and answers later through the event loop. Test
 * pictures are made in memory by filled or halves and compressed by encoded, so real decoding is
 * part of what is tested. Colours are compared by expectColorNear within a tolerance that suits
 * the picture. The asynchronous tests need a QCoreApplication and use drain to empty the global
 * thread pool before they count calls, since a late or second call would otherwise go unseen.
 */
#include "media/AverageColor.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AverageColorTests {

// ---------------------------------------------------------------------------
// averageColor

QImage filled(QSize size, const QColor &color, QImage::Format format = QImage::Format_ARGB32)
{
    // A new QImage holds undefined pixels until fill. The default format is not premultiplied, so
    // a transparent pixel keeps its colour channels.
    QImage image(size, format);
    image.fill(color);
    return image;
}

// Left half one colour, right half another. Pixels are written as given (a painter would
// premultiply, losing the colour of transparent pixels).
QImage halves(QSize size, const QColor &left, const QColor &right, QImage::Format format = QImage::Format_ARGB32)
{
    // The whole image gets the right colour first, then the left part is overwritten. With an odd
    // width the middle column stays right, as the division rounds down.
    QImage image = filled(size, right, format);
    const QRgb pixel = left.rgba();
    for (int y = 0; y < size.height(); ++y) {
        // Treating a line as QRgb values holds only for formats of 32 bits a pixel, so callers
        // must pass one of those.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::fill(line, line + size.width() / 2, pixel);
    }
    return image;
}

// The buffer writes straight into bytes and must be open before save. If saving fails, the test is
// marked failed and the caller gets whatever was written.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool saved = image.save(&buffer, format);
    EXPECT_TRUE(saved) << format;
    return bytes;
}

// The assertion leaves only this helper, which is enough to keep the lines below from reading an
// empty optional. Alpha is compared with 1, not with the expected colour, because the result has
// to be opaque even for transparent pictures.
void expectColorNear(const std::optional<QColor> &actual, const QColor &expected, double tolerance)
{
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->redF(), expected.redF(), tolerance);
    EXPECT_NEAR(actual->greenF(), expected.greenF(), tolerance);
    EXPECT_NEAR(actual->blueF(), expected.blueF(), tolerance);
    EXPECT_NEAR(actual->alphaF(), 1.0, 1e-6);
}

const QColor midGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);

TEST(AverageColor, AveragesOrFallsBackToMidGrey)
{
    // The tolerance grows with the sources of error: 1e-4 for the fixed grey, 1e-3 for plain
    // averages, 0.01 for rounding in premultiplied or scaled pixels, 0.02 for lossy JPEG.
    struct Case {
        const char *name;
        QByteArray bytes;
        QColor expected;
        double tolerance;
    };
    const QSize size(64, 48);
    // The expected colours all have their largest channel at 0.5 or above, so the lifting of dark
    // results, tested separately below, does not blur these sums.
    const Case cases[] = {
        // Fully transparent white: the colour channels must not count.
        {"transparent", encoded(filled(size, QColor(255, 255, 255, 0)), "PNG"), midGrey, 1e-4},
        {"black", encoded(filled(size, Qt::black, QImage::Format_RGB32), "PNG"), midGrey, 1e-4},
        // Below 0.03 in every channel counts as black: grey, not a lifted dark red.
        {"nearly black", encoded(filled(size, QColor(7, 0, 2)), "PNG"), midGrey, 1e-4},
        {"bright", encoded(filled(size, QColor(200, 180, 40)), "PNG"), QColor(200, 180, 40), 1e-3},
        // The average, not any one pixel: (255+0)/2, (200+255)/2, (0+255)/2.
        {"two halves", encoded(halves(size, QColor(255, 200, 0), QColor(0, 255, 255)), "PNG"),
         QColor::fromRgbF(0.5f, 455.f / 510, 0.5f), 1e-3},
        // Transparent pixels count as black, not as absent: half of (255, 200, 100).
        {"half transparent", encoded(halves(size, QColor(255, 255, 255, 0), QColor(255, 200, 100)), "PNG"),
         QColor::fromRgbF(0.5f, 100.f / 255, 50.f / 255), 1e-3},
        // Half opacity halves the colour: premultiplied (128, 100, 50).
        {"half opaque", encoded(filled(size, QColor(255, 200, 100, 128)), "PNG"),
         QColor::fromRgbF(128.f / 255, 100.f / 255, 50.f / 255), 1e-2},
        // Large images are decoded small; the average must survive that.
        {"large PNG", encoded(halves(QSize(4000, 3000), QColor(255, 128, 0), Qt::white, QImage::Format_RGB32), "PNG"),
         QColor::fromRgbF(1.f, (128.f / 255 + 1) / 2, 0.5f), 0.01},
        {"large JPEG",
         encoded(halves(QSize(4000, 3000), QColor(255, 128, 0), Qt::white, QImage::Format_RGB32), "JPEG"),
         QColor::fromRgbF(1.f, (128.f / 255 + 1) / 2, 0.5f), 0.02},
        {"tall JPEG", encoded(filled(QSize(300, 5000), QColor(40, 200, 220), QImage::Format_RGB32), "JPEG"),
         QColor(40, 200, 220), 0.02},
    };
    for (const Case &c : cases) {
        // The checks sit in a shared helper, so without this name a failure would not tell which
        // picture it belongs to.
        SCOPED_TRACE(c.name);
        expectColorNear(averageColor(c.bytes), c.expected, c.tolerance);
    }
}

TEST(AverageColor, DarkImagesAreLiftedToHalfBrightness)
{
    // Its value is 100/255, about 0.39, and its saturation (100 - 10)/100 = 0.9.
    const QColor darkBlue(10, 20, 100);
    float hue = 0, saturation = 0, value = 0;
    darkBlue.getHsvF(&hue, &saturation, &value);
    ASSERT_LT(value, 0.5f);

    const auto result = averageColor(encoded(filled(QSize(32, 32), darkBlue), "PNG"));
    ASSERT_TRUE(result.has_value());
    EXPECT_NEAR(result->valueF(), 0.5, 1e-4);
    // Raising the value to 0.5 lowers the saturation by the ratio of old to new value, here
    // 0.39/0.5. So 0.9 becomes about 0.71, and the lifted colour is paler as well as brighter.
    EXPECT_NEAR(result->saturationF(), 2 * value * saturation, 1e-3);
    EXPECT_NEAR(result->hueF(), hue, 1e-3);
    EXPECT_NEAR(result->alphaF(), 1.0, 1e-6);
}

TEST(AverageColor, NoColourForBytesThatAreNoImage)
{
    const QByteArray png = encoded(filled(QSize(16, 16), Qt::red), "PNG");
    // The halved PNG and the bare signature both begin like a real image, so looking at the first
    // bytes alone is not enough to pass.
    for (const QByteArray &bytes : {QByteArray(), QByteArray("not an image at all"), png.left(png.size() / 2),
                                    QByteArray("\x89PNG\r\n\x1a\n", 8)}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(averageColor(bytes), std::nullopt);
    }
}

// Lets every queued worker finish and delivers whatever it posted back.
void drain()
{
    // The order matters: a worker posts its answer before it finishes, so only after the wait is
    // the answer sure to be in the queue for the next two calls.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(AverageColorAsync, CompletesOnceOnTheMainThread)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"image", encoded(filled(QSize(40, 30), QColor(200, 180, 40)), "PNG"), QColor(200, 180, 40)},
        {"no image", QByteArray("garbage"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        int calls = 0;
        QThread *thread = nullptr;
        std::optional<QColor> result;
        // The callback captures locals by reference, so they must live until it has run; the drain
        // below sees to that before the loop goes on.
        averageColor(c.bytes, &context, [&](std::optional<QColor> color) {
            ++calls;
            thread = QThread::currentThread();
            result = color;
        });
        // Holds for garbage bytes too: a failure is also reported later and not from inside the
        // call.
        EXPECT_EQ(calls, 0) << "must return before completing";

        ASSERT_TRUE(pumpEventsUntil([&] { return calls > 0; }));
        // Pumping stops at the first call, so this gives a second one the chance to arrive and be
        // counted.
        drain();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
        // An assertion, because the comparison below reads the value.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (c.expected)
            expectColorNear(result, *c.expected, 1e-3);
    }
}

TEST(AverageColorAsync, NoCompletionOnceTheContextIsGone)
{
    int calls = 0;
    {
        // The context dies at the end of this block, before any events are processed. Even a
        // worker that finished early could only have queued its answer, so nothing may arrive. The
        // counter lives outside the block and stays valid if a call did come.
        QObject context;
        const QByteArray large = encoded(filled(QSize(2000, 2000), QColor(90, 160, 20), QImage::Format_RGB32), "PNG");
        averageColor(large, &context, [&](std::optional<QColor>) { ++calls; });
    }
    drain();
    EXPECT_EQ(calls, 0);
}

} // namespace AverageColorTests
