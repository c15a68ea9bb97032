/*
 * Finds an X11 window by its title, and if wanted its class instance, by walking the window tree
 * down from the root, and can ask a window to close. The walk tests a child, then goes below it
 * before turning to the next sibling, and ends at the first match. A request that fails counts as
 * no match. The caller owns each xcb reply, so the helpers free it once they have copied what they
 * need.
 */
#include "tests/support/FindWindow.h"

#include <cstdlib>
#include <cstring>

namespace {

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t atom)
{
    // The length is counted in 4-byte units, so at most 4096 bytes of the value are read.
    auto *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply)
        return {};
    QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

bool viewable(xcb_connection_t *c, xcb_window_t window)
{
    auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return mapped;
}

bool named(xcb_connection_t *c, xcb_window_t window, const WindowByName &wanted, xcb_atom_t nameAtom)
{
    // WM_CLASS holds the instance and then the class, each ended by a null byte. Including that
    // byte makes "foo" match "foo\0Foo\0" but not "foobar\0Foo\0".
    if (!wanted.instance.isEmpty() && !property(c, window, XCB_ATOM_WM_CLASS).startsWith(wanted.instance + '\0'))
        return false;
    const QByteArray name = property(c, window, nameAtom);
    switch (wanted.match) {
    case WindowByName::Match::whole:
        return name == wanted.name;
    case WindowByName::Match::beginning:
        return name.startsWith(wanted.name);
    case WindowByName::Match::anywhere:
        return name.contains(wanted.name);
    }
    return false;
}

// The root's children are level 0: a depth of 0 looks at them alone, a depth of 1 at their
// children too.
xcb_window_t search(xcb_connection_t *c, xcb_window_t parent, const WindowByName &wanted, xcb_atom_t nameAtom,
                    int level)
{
    auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        // A window is viewable only when all its ancestors are mapped, so nothing below this child
        // could qualify either.
        if (wanted.viewable && !viewable(c, children[i]))
            continue;
        if (named(c, children[i], wanted, nameAtom))
            found = children[i];
        else if (level < wanted.depth)
            found = search(c, children[i], wanted, nameAtom, level + 1);
    }
    free(tree);
    return found;
}

} // namespace

xcb_window_t findWindow(xcb_connection_t *c, const WindowByName &wanted)
{
    xcb_atom_t nameAtom = XCB_ATOM_WM_NAME;
    if (wanted.netWmName) {
        static constexpr char netWmName[] = "_NET_WM_NAME";
        auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof netWmName - 1, netWmName), nullptr);
        nameAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
    }
    // Searches the first screen of the display only.
    return search(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, wanted, nameAtom, 0);
}

xcb_window_t findWindow(const QString &display, const WindowByName &wanted)
{
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the disconnect is due either way.
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    const xcb_window_t found = xcb_connection_has_error(c) ? xcb_window_t(XCB_NONE) : findWindow(c, wanted);
    xcb_disconnect(c);
    return found;
}

void askToClose(xcb_connection_t *c, xcb_window_t window)
{
    const auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which decides whether to close. The flush pushes it out of xcb's buffer.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}
