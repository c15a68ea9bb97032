// The settings' check boxes under light and dark palettes (Fusion, as a desktop without a
// style of its own gets): the box stands out from the page around it, off and on.
#include "core/PreferenceKeys.h"
#include "settings/SettingsView.h"
#include "tests/support/SettingsWorld.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace CheckBoxContrastTests {

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

QPalette darkPalette()
{
    // What a dark desktop theme hands Qt (these are Adwaita's dark colours).
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
    p.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

TEST(SettingsCheckBoxes, TheBoxStandsOutUnderLightAndDarkPalettes)
{
    QStyle *before = QApplication::style();
    const QString beforeName = before->name();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    for (const auto &[name, palette] : {std::pair{"light", light}, std::pair{"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        SettingsWorld world;
        SettingsView view(world.collaborators(), QStringLiteral("Shelf"), nullptr);
        view.setPalette(palette);
        view.resize(700, 600);
        auto *box = view.currentPane()->findChild<QCheckBox *>(PreferenceKeys::copyOnDrag.name());
        ASSERT_TRUE(box);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            box->setChecked(on);
            const QImage shot = box->grab().toImage();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // The page beside the box, between it and its label.
            const QColor page = shot.pixelColor(indicator.right() + 2, indicator.center().y());
            // The box's edge: its best-standing pixel on the outline's ring.
            double best = 0;
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                for (const int y : {indicator.top(), indicator.top() + 1, indicator.bottom() - 1, indicator.bottom()})
                    best = std::max(best, contrast(shot.pixelColor(x, y), page));
            EXPECT_GE(best, 3.0) << "page " << page.name().toStdString();
        }
    }
    QApplication::setStyle(beforeName);
}

} // namespace CheckBoxContrastTests
