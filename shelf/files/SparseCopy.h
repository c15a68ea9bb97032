#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <stop_token>

// The file open as `in` written to the new file `target` in pieces of a bounded size,
// its holes left as holes. `quit` stops it between pieces: a copy of gigabytes to another
// disk must not hold the program's end.
std::expected<void, QString> copySparse(int in, const QByteArray &target, const std::stop_token &quit = {});
