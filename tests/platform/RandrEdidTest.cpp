// randrEdid() against a real X server: Xvfb offers one RandR output, "screen", whose EDID
// property a second client sets here as a driver would.
#include "platform/linux/RandrEdid.h"
#include "tests/support/XvfbServer.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using pelmora::randrEdid;

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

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
        output = findOutput("screen");
        ASSERT_NE(output, XCB_NONE) << "Xvfb offers no RandR output named \"screen\"";
    }

    Connection connect() const { return Connection(xcb_connect(xvfb.displayName().toLatin1().constData(), nullptr)); }

    xcb_atom_t atom(const char *name) const
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(writer.get(), xcb_intern_atom(writer.get(), 0, strlen(name), name), nullptr));
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    xcb_randr_output_t findOutput(const QByteArray &wanted) const
    {
        xcb_connection_t *c = writer.get();
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
        if (!resources)
            return XCB_NONE;
        const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
            if (info
                && QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()))
                       == wanted)
                return outputs[i];
        }
        return XCB_NONE;
    }

    // Sets a property on the output and waits until the server has applied it.
    void setProperty(const char *name, xcb_atom_t type, uint8_t format, const QByteArray &data)
    {
        const uint32_t units = data.size() / (format / 8);
        xcb_generic_error_t *error = xcb_request_check(
            writer.get(), xcb_randr_change_output_property_checked(writer.get(), output, atom(name), type, format,
                                                                   XCB_PROP_MODE_REPLACE, units, data.constData()));
        ASSERT_EQ(error, nullptr) << "error " << int(error->error_code);
    }

    XvfbServer xvfb;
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
    ASSERT_NE(atom("EDID"), XCB_ATOM_NONE);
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

} // namespace
