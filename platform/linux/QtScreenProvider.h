#pragma once

#include "platform/ScreenProvider.h"

#include <QHash>

namespace pelmora {

// The screens as the toolkit sees them, with the EDID that RandR gives for each output
// where the display server is X11. An output's EDID is read once per turn of the event
// loop: the island asks for the screens many times while it starts or follows a change,
// and every read is several round trips to the display server.
class QtScreenProvider final : public ScreenProvider {
    Q_OBJECT
public:
    explicit QtScreenProvider(QObject *parent = nullptr);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;

private:
    void watch(QScreen *screen);
    ScreenInfo describe(QScreen *screen) const;
    QByteArray edidOf(const QString &connector) const;

    mutable QHash<QString, QByteArray> m_edidsThisTurn;
};

} // namespace pelmora
