#pragma once

#include <QUrl>

namespace pelmora {

// Opens a file or a web address with the desktop's default program. Returns at once; a
// failure is the opener's to report. Handed to what opens things; never owned through this.
class UrlOpener {
public:
    virtual void open(const QUrl &url) = 0;

protected:
    ~UrlOpener() = default;
};

} // namespace pelmora
