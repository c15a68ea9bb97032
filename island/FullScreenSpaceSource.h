#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// One screen whose current desktop is taken by a full-screen window: the applications
// in it (the owner first) and the screen's display UUID.
struct FullScreenSpace {
    QStringList runningApps;
    std::optional<QString> screenUUID;

    bool operator==(const FullScreenSpace &) const = default;
};

// Where the full-screen spaces come from: the full-screen monitor.
class FullScreenSpaceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<FullScreenSpace> currentSpaces() const = 0;

signals:
    void spacesChanged(const QList<FullScreenSpace> &spaces);
};
