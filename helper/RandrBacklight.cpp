/*
 * Talks to the X server over a connection of its own and maps an output's integer backlight range
 * onto 0...1. All the searching happens once in open(), which returns an object only when an
 * output has a readable value and a usable range. level() and setLevel() then rely on the
 * connection, output, property and range kept there, and each waits for the server's answer.
 */
#include "helper/RandrBacklight.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace helper {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands out replies allocated with malloc, so they must go back through free; a failed request
// gives a null pointer, which callers test for.
template <typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

xcb_atom_t existingAtom(xcb_connection_t *c, const char *name)
{
    // The 1 asks only for an atom that already exists: a server where nobody has named the
    // property answers none, and no new atom is made.
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::int32_t> propertyValue(xcb_connection_t *c, xcb_randr_output_t output, xcb_atom_t property)
{
    // Asks for any type, so the check below decides: only a single 32-bit integer may be read
    // through the cast.
    auto r = reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, property, XCB_ATOM_NONE, 0, 4, 0, 0), nullptr));
    if (!r || r->type != XCB_ATOM_INTEGER || r->format != 32 || r->num_items != 1)
        return std::nullopt;
    return *reinterpret_cast<const std::int32_t *>(xcb_randr_get_output_property_data(r.get()));
}

} // namespace

std::unique_ptr<RandrBacklight> RandrBacklight::open()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return nullptr;
    int screenNumber = 0;
    // Fills in the screen number from the display name, so ":0.1" gives 1. A failed connect still
    // returns an object that must be disconnected, never null.
    xcb_connection_t *c = xcb_connect(display, &screenNumber);
    std::unique_ptr<RandrBacklight> backlight(new RandrBacklight);
    backlight->m_connection = c; // the destructor disconnects on every way out
    if (xcb_connection_has_error(c))
        return nullptr;

    // Output properties came with RandR 1.2, so an older server has nothing to offer here.
    auto version = reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 2), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 2))
        return nullptr;
    xcb_atom_t property = existingAtom(c, "Backlight");
    if (property == XCB_ATOM_NONE)
        property = existingAtom(c, "BACKLIGHT");
    if (property == XCB_ATOM_NONE)
        return nullptr;

    // Walks to the display's own screen; rem reaches 0 when the number is past the last one.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return nullptr;
    const xcb_window_t root = screens.data->root;

    // The primary output appears again in the full list; that only means asking it twice if it was
    // turned down the first time.
    std::vector<xcb_randr_output_t> outputs;
    if (auto primary = reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
        primary && primary->output != XCB_NONE)
        outputs.push_back(primary->output);
    if (auto resources = reply(xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr))) {
        // This points into the reply, so the ids are copied out before the reply is freed.
        const xcb_randr_output_t *all = xcb_randr_get_screen_resources_current_outputs(resources.get());
        outputs.insert(outputs.end(), all,
                       all + xcb_randr_get_screen_resources_current_outputs_length(resources.get()));
    }

    for (const xcb_randr_output_t output : outputs) {
        auto info = reply(xcb_randr_query_output_property_reply(
            c, xcb_randr_query_output_property(c, output, property), nullptr));
        // A range property lists exactly two values, the minimum and the maximum.
        if (!info || !info->range || xcb_randr_query_output_property_valid_values_length(info.get()) != 2)
            continue;
        const std::int32_t *range = xcb_randr_query_output_property_valid_values(info.get());
        // An empty range would make level() divide by zero, and an output whose value cannot be
        // read now is passed over for the next.
        if (range[1] <= range[0] || !propertyValue(c, output, property))
            continue;
        backlight->m_output = output;
        backlight->m_property = property;
        backlight->m_minimum = range[0];
        backlight->m_maximum = range[1];
        return backlight;
    }
    return nullptr;
}

RandrBacklight::~RandrBacklight()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<double> RandrBacklight::level() const
{
    if (xcb_connection_has_error(m_connection))
        return std::nullopt;
    const std::optional<std::int32_t> value = propertyValue(m_connection, m_output, m_property);
    if (!value)
        return std::nullopt;
    // With a range of 10 to 210, a value of 60 gives 50 / 200 = 0.25. A value outside the range is
    // held to 0 or 1.
    return std::clamp(double(*value - m_minimum) / double(m_maximum - m_minimum), 0.0, 1.0);
}

bool RandrBacklight::setLevel(double level) const
{
    if (xcb_connection_has_error(m_connection))
        return false;
    // The reverse of level(): with 10 to 210, a level of 0.5 gives 10 + 100 = 110. Nothing is
    // clamped here, so a level outside 0...1 would leave the range.
    const std::int32_t value = m_minimum + std::int32_t(std::lround(level * double(m_maximum - m_minimum)));
    // The checked request waits for the server's verdict, so a refused change returns false
    // instead of surfacing later as an event.
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_randr_change_output_property_checked(m_connection, m_output, m_property, XCB_ATOM_INTEGER,
                                                               32, XCB_PROP_MODE_REPLACE, 1, &value));
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

} // namespace helper
