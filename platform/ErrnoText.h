#pragma once

#include <QString>

#include <cstring>

namespace pelmora {

// The system's description of an errno value, for failure messages.
inline QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace pelmora
