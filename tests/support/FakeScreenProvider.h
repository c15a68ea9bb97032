#pragma once

#include "platform/ScreenProvider.h"

// Screens a test describes by hand. setScreens() announces the change.
class FakeScreenProvider final : public pelmora::ScreenProvider {
public:
    using ScreenProvider::ScreenProvider;

    QList<pelmora::ScreenInfo> screens() const override { return m_screens; }
    std::optional<pelmora::ScreenInfo> mainScreen() const override
    {
        if (m_screens.isEmpty())
            return std::nullopt;
        return m_screens.first();
    }

    void setScreens(QList<pelmora::ScreenInfo> screens)
    {
        m_screens = std::move(screens);
        emit screensChanged();
    }

    // A plain screen without a notch: `width` by `height`, with a top panel of `panel`.
    static pelmora::ScreenInfo plainScreen(QString connector, int width = 1920, int height = 1080, int panel = 0)
    {
        pelmora::ScreenInfo s;
        s.connector = std::move(connector);
        s.geometry = QRect(0, 0, width, height);
        s.availableGeometry = QRect(0, panel, width, height - panel);
        s.manufacturer = QStringLiteral("PEL");
        s.model = QStringLiteral("Test Monitor");
        s.serialNumber = QStringLiteral("0001");
        return s;
    }

private:
    QList<pelmora::ScreenInfo> m_screens;
};
