// randrEdid() against a real X server: Xvfb offers one RandR output, "screen", whose EDID
// property a second client sets here as a driver would.
#include "platform/linux/RandrEdid.h"
#include "tests/platform/RandrOutputs.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

namespace RandrEdidTests {

using pelmora::randrEdid;
using namespace randrtest;

// Arbitrary bytes in EDID's shape: randrEdid() hands them on unread. 256 bytes is a base
// block with one extension, as most HDMI monitors give.
QByteArray recordedEdid(int size)
{
    QByteArray edid(size, '\0');
    for (int i = 0; i < size; ++i)
        edid[i] = char((i * 37 + 11) & 0xff);
    const char header[] = {0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0};
    edid.replace(0, 8, QByteArray(header, 8));
    return edid;
}

class RandrEdidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
        writer = connect();
        reader = connect();
        ASSERT_FALSE(xcb_connection_has_error(writer.get()));
        ASSERT_FALSE(xcb_connection_has_error(reader.get()));
        output = findOutput(writer.get(), "screen");
        ASSERT_NE(output, XCB_NONE) << "Xvfb offers no RandR output named \"screen\"";
    }

    Connection connect() const { return Connection(xcb_connect(xvfb.displayName().toLatin1().constData(), nullptr)); }

    void setProperty(const char *name, xcb_atom_t type, uint8_t format, const QByteArray &data)
    {
        ASSERT_EQ(setOutputProperty(writer.get(), output, name, type, format, data), 0);
    }

    XvfbServer xvfb;
    // The reader is the connection under test: it has made no RandR request of its own.
    Connection writer;
    Connection reader;
    xcb_randr_output_t output = XCB_NONE;
};

TEST_F(RandrEdidTest, ReadsBackExactlyTheBytesOfTheOutputsEdid)
{
    for (int size : {128, 256, 512}) {
        SCOPED_TRACE(size);
        const QByteArray edid = recordedEdid(size);
        setProperty("EDID", XCB_ATOM_INTEGER, 8, edid);
        EXPECT_EQ(randrEdid(reader.get(), QStringLiteral("screen")), edid);
    }
}

TEST_F(RandrEdidTest, OutputWithoutAUsableEdidGivesEmpty)
{
    // No "EDID" atom on the server at all yet.
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("screen")).isEmpty());

    // The atom exists (another output or client made it) but this output has no such property.
    ASSERT_NE(internAtom(writer.get(), "EDID"), XCB_ATOM_NONE);
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("screen")).isEmpty());

    // A property of another type or format is not an EDID.
    setProperty("EDID", XCB_ATOM_STRING, 8, recordedEdid(128));
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("screen")).isEmpty());
    setProperty("EDID", XCB_ATOM_INTEGER, 32, recordedEdid(128));
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("screen")).isEmpty());
}

TEST_F(RandrEdidTest, UnknownOutputOrNoConnectionGivesEmpty)
{
    setProperty("EDID", XCB_ATOM_INTEGER, 8, recordedEdid(128));
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("DP-1")).isEmpty());
    EXPECT_TRUE(randrEdid(reader.get(), QStringLiteral("scree")).isEmpty());
    EXPECT_TRUE(randrEdid(reader.get(), QString()).isEmpty());
    EXPECT_TRUE(randrEdid(nullptr, QStringLiteral("screen")).isEmpty());
}

} // namespace RandrEdidTests
