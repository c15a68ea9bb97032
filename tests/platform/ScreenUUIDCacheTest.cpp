#include "platform/ScreenUUIDCache.h"
#include "tests/support/FakeScreenProvider.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ScreenUUIDCacheTests {

using pelmora::ScreenInfo;

// A 128-byte EDID base block: header, the three-letter manufacturer id, product code and
// serial number, and a correct checksum; the rest a plain 1.4 monitor would carry is
// left zero, since identity only hashes the bytes.
QByteArray makeEdid(const char (&manufacturer)[4], quint16 product, quint32 serial)
{
    QByteArray edid(128, '\0');
    const uchar header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    for (int i = 0; i < 8; ++i)
        edid[i] = char(header[i]);
    // Three letters, five bits each ('A' is 1), big-endian.
    const quint16 id = quint16(((manufacturer[0] - 'A' + 1) << 10) | ((manufacturer[1] - 'A' + 1) << 5)
                               | (manufacturer[2] - 'A' + 1));
    edid[8] = char(id >> 8);
    edid[9] = char(id & 0xff);
    // Product code and serial are little-endian.
    edid[10] = char(product & 0xff);
    edid[11] = char(product >> 8);
    for (int i = 0; i < 4; ++i)
        edid[12 + i] = char((serial >> (8 * i)) & 0xff);
    edid[16] = 12;          // week of manufacture
    edid[17] = 2024 - 1990; // year
    edid[18] = 1;           // EDID 1.4
    edid[19] = 4;
    int sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += uchar(edid[i]);
    edid[127] = char((256 - sum % 256) % 256);
    return edid;
}

ScreenInfo edidScreen(const QString &connector, const QByteArray &edid)
{
    ScreenInfo s;
    s.connector = connector;
    s.geometry = QRect(0, 0, 2560, 1440);
    s.availableGeometry = QRect(0, 32, 2560, 1408);
    s.edid = edid;
    s.manufacturer = QStringLiteral("PEL");
    s.model = QStringLiteral("Pelmora View 27");
    s.serialNumber = QStringLiteral("4660");
    return s;
}

ScreenInfo monitorScreen(const QString &connector, const QString &manufacturer, const QString &model,
                         const QString &serial)
{
    ScreenInfo s;
    s.connector = connector;
    s.geometry = QRect(0, 0, 1920, 1080);
    s.availableGeometry = s.geometry;
    s.manufacturer = manufacturer;
    s.model = model;
    s.serialNumber = serial;
    return s;
}

const QByteArray kEdidA = makeEdid("PEL", 0x2701, 0x00001234);
const QByteArray kEdidB = makeEdid("QRS", 0x0042, 0xdeadbeef);

TEST(DisplayUUID, IsAnUpperCaseVersion5UUID)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    for (const ScreenInfo &screen : {edidScreen("DP-1", kEdidA), edidScreen("HDMI-1", kEdidB),
                                     monitorScreen("eDP-1", "PEL", "Built-in", "")}) {
        const auto uuid = displayUUID(screen);
        ASSERT_TRUE(uuid.has_value()) << screen.connector.toStdString();
        EXPECT_TRUE(form.match(*uuid).hasMatch()) << uuid->toStdString();
    }
}

// Preferences are stored per screen UUID: a different value for the same monitor, say
// after an upgrade or on the next launch, would silently drop them. The pinned values
// also catch a derivation that is stable only within one process (a seeded hash).
TEST(DisplayUUID, IsStableForTheSameMonitorOnTheSameConnector)
{
    const ScreenInfo screen = edidScreen("DP-1", kEdidA);
    EXPECT_EQ(displayUUID(screen), displayUUID(screen));
    EXPECT_EQ(displayUUID(screen), displayUUID(edidScreen("DP-1", makeEdid("PEL", 0x2701, 0x00001234))));

    // Where it is, how large, and what the panel leaves free are no part of the identity.
    ScreenInfo moved = screen;
    moved.geometry = QRect(2560, 0, 1920, 1080);
    moved.availableGeometry = moved.geometry;
    EXPECT_EQ(displayUUID(moved), displayUUID(screen));

    EXPECT_EQ(displayUUID(screen), QStringLiteral("92BD3356-CD8F-5011-8656-34949C9D656E"));
    EXPECT_EQ(displayUUID(monitorScreen("HDMI-1", "PEL", "Pelmora View 24", "A1B2")), QStringLiteral("FE18EC11-BA42-5FDA-BCE0-04ACF3DBD815"));
}

TEST(DisplayUUID, DependsOnTheMonitorAndTheConnector)
{
    const ScreenInfo base = edidScreen("DP-1", kEdidA);
    struct Case {
        const char *what;
        ScreenInfo other;
    } cases[] = {
        {"same monitor model on another connector", edidScreen("DP-2", kEdidA)},
        {"another serial number", edidScreen("DP-1", makeEdid("PEL", 0x2701, 0x00001235))},
        {"another product", edidScreen("DP-1", makeEdid("PEL", 0x2702, 0x00001234))},
        {"another monitor", edidScreen("DP-1", kEdidB)},
    };
    for (const Case &c : cases)
        EXPECT_NE(displayUUID(c.other), displayUUID(base)) << c.what;
}

// The toolkit's readable names come from its own vendor table and may change with it;
// the raw EDID does not, so when there is one, it alone names the monitor.
TEST(DisplayUUID, EdidOutranksTheReadableNames)
{
    ScreenInfo renamed = edidScreen("DP-1", kEdidA);
    renamed.manufacturer = QStringLiteral("Pelmora Displays Inc.");
    renamed.model = QString();
    EXPECT_EQ(displayUUID(renamed), displayUUID(edidScreen("DP-1", kEdidA)));
}

TEST(DisplayUUID, WithoutEdidUsesManufacturerModelSerialAndConnector)
{
    const ScreenInfo base = monitorScreen("HDMI-1", "PEL", "Pelmora View 24", "A1B2");
    ASSERT_TRUE(displayUUID(base).has_value());
    EXPECT_EQ(displayUUID(base), displayUUID(monitorScreen("HDMI-1", "PEL", "Pelmora View 24", "A1B2")));
    struct Case {
        const char *what;
        ScreenInfo other;
    } cases[] = {
        {"another connector", monitorScreen("HDMI-2", "PEL", "Pelmora View 24", "A1B2")},
        {"another serial", monitorScreen("HDMI-1", "PEL", "Pelmora View 24", "A1B3")},
        {"another model", monitorScreen("HDMI-1", "PEL", "Pelmora View 27", "A1B2")},
        {"another manufacturer", monitorScreen("HDMI-1", "QRS", "Pelmora View 24", "A1B2")},
        // The fields are kept apart, not just run together.
        {"text moved between fields", monitorScreen("HDMI-1", "PELP", "elmora View 24", "A1B2")},
        {"model as serial", monitorScreen("HDMI-1", "PEL", "", "Pelmora View 24A1B2")},
    };
    for (const Case &c : cases)
        EXPECT_NE(displayUUID(c.other), displayUUID(base)) << c.what;
}

TEST(DisplayUUID, NoneWhenNothingIdentifiesTheScreen)
{
    EXPECT_EQ(displayUUID(ScreenInfo{}), std::nullopt);
    ScreenInfo placedOnly;
    placedOnly.geometry = QRect(0, 0, 1920, 1080);
    placedOnly.availableGeometry = placedOnly.geometry;
    EXPECT_EQ(displayUUID(placedOnly), std::nullopt);
}

TEST(ScreenUUIDCache, FindsAttachedScreensByTheirExactUUID)
{
    FakeScreenProvider provider;
    const ScreenInfo left = edidScreen("DP-1", kEdidA);
    const ScreenInfo right = monitorScreen("HDMI-1", "QRS", "Wide", "77");
    provider.setScreens({left, right});
    pelmora::ScreenUUIDCache cache(&provider);

    EXPECT_EQ(cache.screen(*displayUUID(left)), left);
    EXPECT_EQ(cache.screen(*displayUUID(right)), right);
    EXPECT_EQ(cache.screen(displayUUID(left)->toLower()), std::nullopt);
    EXPECT_EQ(cache.screen(QString()), std::nullopt);
}

TEST(ScreenUUIDCache, FollowsTheProviderWhenScreensChange)
{
    FakeScreenProvider provider;
    const ScreenInfo left = edidScreen("DP-1", kEdidA);
    const ScreenInfo right = edidScreen("DP-2", kEdidB);
    provider.setScreens({left});
    pelmora::ScreenUUIDCache cache(&provider);
    ASSERT_EQ(cache.screen(*displayUUID(right)), std::nullopt);

    provider.setScreens({left, right});
    EXPECT_EQ(cache.screen(*displayUUID(right)), right);

    provider.setScreens({right});
    EXPECT_EQ(cache.screen(*displayUUID(left)), std::nullopt);
    EXPECT_EQ(cache.screen(*displayUUID(right)), right);
}

TEST(ScreenUUIDCache, LaterScreenWithTheSameUUIDWins)
{
    FakeScreenProvider provider;
    ScreenInfo first = edidScreen("DP-1", kEdidA);
    ScreenInfo second = first;
    second.geometry = QRect(2560, 0, 2560, 1440);
    second.availableGeometry = second.geometry;
    provider.setScreens({first, second});
    pelmora::ScreenUUIDCache cache(&provider);
    EXPECT_EQ(cache.screen(*displayUUID(first)), second);
}

} // namespace ScreenUUIDCacheTests
