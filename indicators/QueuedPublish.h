#pragma once

#include <QMetaObject>

// Sets `owner`'s `field` to `value` on a later turn of its event loop, and then emits
// `changed` with it, when it differs: a level that a peer's answer or a key press brings is
// published on the GUI thread's own turn, never from inside the call that brought it.
template<class Owner, class T>
void publishLaterIfChanged(Owner *owner, T Owner::*field, T value, void (Owner::*changed)(T))
{
    QMetaObject::invokeMethod(
        owner,
        [owner, field, value, changed] {
            if (owner->*field == value)
                return;
            owner->*field = value;
            emit(owner->*changed)(value);
        },
        Qt::QueuedConnection);
}
