#pragma once

// A test's own X client side of RandR outputs: finding one by name and setting a property
// on it, as a display driver does with "EDID".
#include <QByteArray>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace randrtest {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template<class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

inline xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline xcb_randr_output_t findOutput(xcb_connection_t *c, const QByteArray &wanted)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources)
        return XCB_NONE;
    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr));
        if (!info)
            continue;
        const QByteArray name(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                              xcb_randr_get_output_info_name_length(info.get()));
        if (name == wanted)
            return outputs[i];
    }
    return XCB_NONE;
}

// Replaces the output's property and waits until the server has applied it; the X error
// code on failure, else 0.
inline int setOutputProperty(xcb_connection_t *c, xcb_randr_output_t output, const char *name, xcb_atom_t type,
                             uint8_t format, const QByteArray &data)
{
    const uint32_t units = data.size() / (format / 8);
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_randr_change_output_property_checked(c, output, internAtom(c, name), type, format,
                                                    XCB_PROP_MODE_REPLACE, units, data.constData())));
    return error ? error->error_code : 0;
}

} // namespace randrtest
