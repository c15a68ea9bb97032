// The symbols of the settings window, beside its switches, buttons and sidebar rows: each
// one drawn, and in a colour that reads on the window, light or dark.
#include "settings/SettingsView.h"
#include "tests/support/SettingsWorld.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace SettingsSymbolsTests {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each channel is made
// linear first, then weighted, with green counting most.
double luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast of what the picture draws (its covered pixels, over `background`) with
// `background`, from 1 (none) to 21; 0 for a blank picture.
double contrastOn(const QImage &picture, QColor background)
{
    // In this format the colour channels are not multiplied by alpha, so a partly transparent
    // pixel keeps the colour it was painted with.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Soft, antialiased edges are left out, so the average comes from the nearly solid
            // body of the symbol.
            if (qAlpha(p) < 200)
                continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++covered;
        }
    // Also keeps the division below from running on zero pixels, as with a null image. The 0
    // returned fails the callers' minimum of 3, so a missing symbol is caught like an unreadable
    // one.
    if (covered < 4)
        return 0;
    const double a = luminance(QColor(int(r / covered), int(g / covered), int(b / covered)));
    const double bg = luminance(background);
    // The lighter of the two goes on top, so the order does not matter. The text colour 0xee on
    // the dark window 0x2b gives about 0.905 / 0.074, or 12.2.
    return (std::max(a, bg) + 0.05) / (std::min(a, bg) + 0.05);
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, QColor(0xee, 0xee, 0xee));
    return p;
}

TEST(SettingsSymbols, EverySymbolReadsOnItsBackgroundInALightAndADarkWindow)
{
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette belongs to the whole application and is set before the view is built, so
        // symbols coloured during construction already use it.
        QApplication::setPalette(dark ? darkPalette() : original);
        for (const SettingsView::PaneEntry &pane : SettingsView::panes()) {
            SCOPED_TRACE(pane.tag.toStdString());
            SettingsWorld world;
            SettingsView view(world.collaborators(), pane.tag, nullptr);
            const QColor window = view.palette().color(QPalette::Window);

            const auto *sidebar = view.findChild<QListWidget *>(QStringLiteral("sidebar"));
            ASSERT_TRUE(sidebar);
            for (int row = 0; row < sidebar->count(); ++row) {
                const QImage symbol = sidebar->item(row)->icon().pixmap(18, 18).toImage();
                // A list paints its rows on its own Base colour, so that is the background here,
                // not the window's.
                EXPECT_GE(contrastOn(symbol, sidebar->palette().color(QPalette::Base)), 3)
                    << "sidebar row " << sidebar->item(row)->text().toStdString();
            }
            for (const QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
                if (button->icon().isNull())
                    continue;
                EXPECT_GE(contrastOn(button->icon().pixmap(16, 16).toImage(), window), 3)
                    << "beside " << button->text().toStdString();
            }
            for (const QLabel *label : view.findChildren<QLabel *>()) {
                const QPixmap picture = label->pixmap();
                // Labels that hold only text have a null pixmap, and pictures wider than 32 are
                // not treated as symbols.
                if (!picture.isNull() && picture.width() <= 32) {
                    EXPECT_GE(contrastOn(picture.toImage(), window), 3) << "a symbol's label in " << pane.tag.toStdString();
                }
            }
        }
    }
    // Puts back the shared palette so that later tests in the same process do not run dark.
    QApplication::setPalette(original);
}

} // namespace SettingsSymbolsTests
