#pragma once

#include "platform/ScreenProvider.h"

namespace pelmora {

// The screens as the toolkit sees them, with the EDID that RandR gives for each output
// where the display server is X11.
class QtScreenProvider final : public ScreenProvider {
    Q_OBJECT
public:
    explicit QtScreenProvider(QObject *parent = nullptr);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;

private:
    void watch(QScreen *screen);
    ScreenInfo describe(QScreen *screen) const;
};

} // namespace pelmora
