// QtScreenProvider on a real X server. The test executable's application runs on the
// offscreen platform, so the test runs itself again on an Xvfb display with the xcb
// platform, after giving the server's output an EDID the way a driver would.
#include "platform/linux/QtScreenProvider.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/platform/RandrOutputs.h"
#include "tests/support/XvfbServer.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace QtScreenProviderTests {

using namespace randrtest;

const QSize kScreenSize(1600, 900);

QByteArray monitorEdid()
{
    QByteArray edid(256, '\0');
    for (int i = 0; i < edid.size(); ++i)
        edid[i] = char((i * 53 + 7) & 0xff);
    const char header[] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};
    edid.replace(0, 8, QByteArray(header, 8));
    return edid;
}

void checkTheXvfbScreen()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    pelmora::QtScreenProvider provider;

    const QList<pelmora::ScreenInfo> screens = provider.screens();
    ASSERT_EQ(screens.size(), 1);
    const pelmora::ScreenInfo &screen = screens.first();
    EXPECT_EQ(screen.connector, QStringLiteral("screen"));
    EXPECT_EQ(screen.geometry, QRect(QPoint(0, 0), kScreenSize));
    EXPECT_EQ(screen.availableGeometry, screen.geometry); // no desktop, so no panel
    EXPECT_EQ(screen.topStrut(), 0);
    EXPECT_EQ(screen.edid, monitorEdid());
    EXPECT_EQ(screen.qscreen, QGuiApplication::primaryScreen());
    EXPECT_EQ(provider.mainScreen(), screen);

    const std::optional<QString> uuid = displayUUID(screen);
    ASSERT_TRUE(uuid.has_value());
    // The EDID and connector name it; what the toolkit makes of the EDID does not.
    pelmora::ScreenInfo sameMonitor;
    sameMonitor.connector = screen.connector;
    sameMonitor.edid = monitorEdid();
    EXPECT_EQ(uuid, displayUUID(sameMonitor));

    pelmora::ScreenUUIDCache cache(&provider);
    EXPECT_EQ(cache.screen(*uuid), screen);

    // A driver that gives the output another monitor's EDID: the screens asked for again in
    // the same turn keep the one read before, and the next turn has the new one.
    QByteArray otherMonitor = monitorEdid();
    otherMonitor[20] = char(otherMonitor[20] ^ 0x5a);
    {
        Connection driver(xcb_connect(nullptr, nullptr));
        ASSERT_FALSE(xcb_connection_has_error(driver.get()));
        const xcb_randr_output_t output = findOutput(driver.get(), "screen");
        ASSERT_EQ(setOutputProperty(driver.get(), output, "EDID", XCB_ATOM_INTEGER, 8, otherMonitor), 0);
    }
    EXPECT_EQ(provider.screens().constFirst().edid, monitorEdid());
    QCoreApplication::processEvents();
    EXPECT_EQ(provider.screens().constFirst().edid, otherMonitor);
    EXPECT_EQ(provider.mainScreen()->edid, otherMonitor);
}

TEST(QtScreenProviderOnX11, DescribesTheServersScreenWithItsEdid)
{
    if (isXcbTestChild()) {
        checkTheXvfbScreen();
        return;
    }
    XvfbServer xvfb(kScreenSize);
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    {
        Connection driver(xcb_connect(xvfb.displayName().toLatin1().constData(), nullptr));
        ASSERT_FALSE(xcb_connection_has_error(driver.get()));
        const xcb_randr_output_t output = findOutput(driver.get(), "screen");
        ASSERT_NE(output, XCB_NONE);
        ASSERT_EQ(setOutputProperty(driver.get(), output, "EDID", XCB_ATOM_INTEGER, 8, monitorEdid()), 0);
    }

    expectTheTestPassesOn(xvfb);
}

} // namespace QtScreenProviderTests
