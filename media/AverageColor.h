#pragma once

#include <QByteArray>
#include <QColor>

#include <functional>
#include <optional>

class QObject;

// The average colour of an encoded image, lifted to at least half brightness so that it
// tints well on black; a nearly black image gives a mid grey. The image is decoded into
// at most 256 by 256 pixels. None when the bytes are not an image.
std::optional<QColor> averageColor(const QByteArray &encodedImage);

// The same off the main thread; `done` runs exactly once, on `context`'s thread, unless
// `context` is gone by then.
void averageColor(const QByteArray &encodedImage, const QObject *context,
                  std::function<void(std::optional<QColor>)> done);
