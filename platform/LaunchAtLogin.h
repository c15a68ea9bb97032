#pragma once

#include <QString>

#include <expected>

namespace pelmora {

// Whether the program starts when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual bool isEnabled() const = 0;
    // Says why the switch could not be made; then the state is as it was.
    virtual std::expected<void, QString> setEnabled(bool enabled) = 0;
};

} // namespace pelmora
