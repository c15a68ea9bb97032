#pragma once

// How long the sneak peek of a step (volume, brightness, a media key) stays up.
inline constexpr double kSneakPeekSeconds = 1.5;
