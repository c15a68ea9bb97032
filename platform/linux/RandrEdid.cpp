#include "platform/linux/RandrEdid.h"

#include "platform/linux/X11Support.h"

#include <xcb/randr.h>

namespace pelmora {

QByteArray randrEdid(xcb_connection_t *connection, const QString &outputName)
{
    if (!connection || outputName.isEmpty())
        return {};
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};

    // Only an atom the server knows: no output has the property otherwise.
    const xcb_atom_t edid = x11::internAtom(connection, "EDID", true);
    if (edid == XCB_ATOM_NONE)
        return {};

    const auto resources = x11::take(connection, &xcb_randr_get_screen_resources_current_reply,
                                     xcb_randr_get_screen_resources_current(connection, screen->root));
    if (!resources)
        return {};

    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    const QByteArray wanted = outputName.toUtf8();
    for (int i = 0; i < count; ++i) {
        const auto info = x11::take(connection, &xcb_randr_get_output_info_reply,
                                    xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp));
        if (!info)
            continue;
        const QByteArray name(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        if (name != wanted)
            continue;
        const auto property = x11::take(
            connection, &xcb_randr_get_output_property_reply,
            xcb_randr_get_output_property(connection, outputs[i], edid, XCB_ATOM_INTEGER, 0, 256, 0, 0));
        if (!property || property->format != 8)
            return {};
        return QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_property_data(property.get())),
                          xcb_randr_get_output_property_data_length(property.get()));
    }
    return {};
}

QByteArray randrEdid(const QString &outputName)
{
    xcb_connection_t *connection = x11::qtConnection();
    return connection ? randrEdid(connection, outputName) : QByteArray();
}

} // namespace pelmora
