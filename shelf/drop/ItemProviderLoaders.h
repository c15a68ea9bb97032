#pragma once

#include "shelf/drop/ItemProvider.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// What a dropped provider's formats are taken for: a file URL, a URL, a text, data. Each
// loader reads the provider's formats itself and answers none when it holds no such thing.
// None of them throws, and they keep no state, so several may run at once on different
// providers. A promised file is taken by takePromisedFiles (PromisedFiles.h).

// The URL-from-text rule: the text as a URL when the parser takes it (even without a
// scheme); else, when it begins with "/", a file URL for that path; else none.
std::optional<QUrl> urlFromText(const QString &text);

// The first entry of the provider's text/uri-list when it has the file scheme: the URL its
// UTF-8 text makes, or else the file a file reference of ours in it names.
std::optional<QUrl> loadFileURL(const ItemProvider &provider);
// The first entry of the provider's text/uri-list as a URL with a scheme; no file reference.
std::optional<QUrl> loadURL(const ItemProvider &provider);
// Anything the provider holds, as a URL: the promised file, else its first URL entry, else
// its first format's bytes, each as URL text or a file reference of ours. None for a
// provider that holds nothing.
std::optional<QUrl> loadItemURL(const ItemProvider &provider);

// UTF-8 plain text, else plain text: exact text/plain first, then its UTF-8 form, then one in
// another character set, decoded. Line ends come as line feeds. An empty text is none (a
// transfer that failed); so is one that is not valid UTF-8 or not valid in its character set.
// Silent.
std::optional<QString> loadText(const ItemProvider &provider);
// A text longer than this in UTF-8 is kept as a file of its own, not in the shelf's list.
inline constexpr qsizetype largeTextBytes = 1 << 20;
// As loadText, but a text longer than largeTextBytes comes as its UTF-8 bytes, checked and
// never made a string (a string of 100 MB of text takes 200 MB more). A text in a character
// set this program cannot read is said on a line.
std::optional<std::variant<QString, QByteArray>> loadTextOrLargeText(const ItemProvider &provider);

// The bytes of the provider's first data format (DropFormats.h: isDataFormat). Writes the
// registered types on every call. A promised file is never data: takePromisedFiles takes it,
// and no other dropped path is ever read nor deleted.
std::optional<QByteArray> loadData(const ItemProvider &provider);
