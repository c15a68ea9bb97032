#pragma once

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QObject>

#include <functional>

// Runs `answer` with the reply of `call` (as `Reply`: a QDBusPendingReply of the types the
// call answers with) once it has come, on `context`, unless `context` is gone by then. The
// watcher, a child of `owner` when one is given, goes either way.
template<class Reply>
void whenAnswered(QDBusPendingCall call, const QObject *context, std::function<void(const Reply &)> answer,
                  QObject *owner = nullptr)
{
    auto *watcher = new QDBusPendingCallWatcher(std::move(call), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answer = std::move(answer)] { answer(Reply(*watcher)); });
}
