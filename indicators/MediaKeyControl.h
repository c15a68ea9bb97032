#pragma once

// The media-key interceptor, as far as the island arms and disarms it.
class MediaKeyControl {
public:
    virtual ~MediaKeyControl() = default;
    virtual void start(bool promptIfNeeded) = 0;
    virtual void stop() = 0;
};
