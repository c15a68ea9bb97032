#include "platform/linux/RandrEdid.h"

#include "platform/linux/X11Support.h"

#include <xcb/randr.h>

#include <vector>

namespace pelmora {

QByteArray randrEdid(xcb_connection_t *connection, const QString &outputName)
{
    if (!connection || outputName.isEmpty())
        return {};
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};

    // Asked before the atom, so both come in one round trip.
    const xcb_randr_get_screen_resources_current_cookie_t resourcesAsked =
        xcb_randr_get_screen_resources_current(connection, screen->root);
    // Only an atom the server knows: no output has the property otherwise.
    const xcb_atom_t edid = x11::internAtom(connection, "EDID", true);
    if (edid == XCB_ATOM_NONE) {
        xcb_discard_reply(connection, resourcesAsked.sequence);
        return {};
    }
    const auto resources =
        x11::take(connection, &xcb_randr_get_screen_resources_current_reply, resourcesAsked);
    if (!resources)
        return {};

    // Every output's name and EDID asked at once, before the first reply is read: one round
    // trip for all of them.
    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    std::vector<xcb_randr_get_output_info_cookie_t> infos;
    std::vector<xcb_randr_get_output_property_cookie_t> properties;
    infos.reserve(size_t(count));
    properties.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        infos.push_back(xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp));
        properties.push_back(
            xcb_randr_get_output_property(connection, outputs[i], edid, XCB_ATOM_INTEGER, 0, 256, 0, 0));
    }
    const QByteArray wanted = outputName.toUtf8();
    QByteArray found;
    bool matched = false;
    // Every reply is taken, so that none is left behind in the connection.
    for (int i = 0; i < count; ++i) {
        const auto info = x11::take(connection, &xcb_randr_get_output_info_reply, infos[size_t(i)]);
        const auto property =
            x11::take(connection, &xcb_randr_get_output_property_reply, properties[size_t(i)], x11::OnError::drop);
        if (matched || !info)
            continue;
        const QByteArray name(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        if (name != wanted)
            continue;
        matched = true;
        if (property && property->format == 8)
            found = QByteArray(reinterpret_cast<const char *>(xcb_randr_get_output_property_data(property.get())),
                               xcb_randr_get_output_property_data_length(property.get()));
    }
    return found;
}

QByteArray randrEdid(const QString &outputName)
{
    xcb_connection_t *connection = x11::qtConnection();
    return connection ? randrEdid(connection, outputName) : QByteArray();
}

} // namespace pelmora
