#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelmora {

// The string setting `name` of an XSETTINGS blob (the _XSETTINGS_SETTINGS property of the
// settings manager); none when the blob has no such string or cannot be read.
std::optional<QString> xsettingsString(QByteArrayView blob, QByteArrayView name);

// The string the gsettings tool printed for a string key ('Adwaita'); none when what it
// printed is not a quoted string.
std::optional<QString> gsettingsString(const QString &printed);

} // namespace pelmora
