#include "platform/linux/RandrEdid.h"

#include <QGuiApplication>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelmora {
namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

QByteArray randrEdid(xcb_connection_t *connection, const QString &outputName)
{
    if (!connection || outputName.isEmpty())
        return {};
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};

    static constexpr char kEdid[] = "EDID";
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kEdid - 1, kEdid), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};

    XcbReply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, screen->root), nullptr));
    if (!resources)
        return {};

    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const QByteArray wanted = outputName.toUtf8();
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr));
        if (!info)
            continue;
        const QByteArray name(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        if (name != wanted)
            continue;
        XcbReply<xcb_randr_get_output_property_reply_t> property(xcb_randr_get_output_property_reply(
            connection,
            xcb_randr_get_output_property(connection, outputs[i], atom->atom, XCB_ATOM_INTEGER, 0, 256, 0, 0),
            nullptr));
        if (!property || property->format != 8)
            return {};
        return QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_property_data(property.get())),
                          xcb_randr_get_output_property_data_length(property.get()));
    }
    return {};
}

QByteArray randrEdid(const QString &outputName)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? randrEdid(x11->connection(), outputName) : QByteArray();
}

} // namespace pelmora
