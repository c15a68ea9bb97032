#pragma once

// An opener that records what it is asked to open, in place of every default application.

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

class RecordingUrlOpener final : public pelmora::UrlOpener {
public:
    void open(const QUrl &url) override { opened.append(url); }

    QList<QUrl> opened;
};
