// What one dropped thing is, copied out of the drop while it lasted.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

// The promise folders that drops of this process still use, by name, with how many hold
// each: the sweep of leftovers must not take one that a drop made meanwhile. The shelf's
// model makes one and hands it to the drops read for it and to the sweep; shared so that a
// provider that outlives the model still gives its folder back. Any thread.
class PromiseFoldersInUse {
public:
    // `quit` cuts the removal of those folders short once it stops (what is left, the sweep
    // of the next start takes); by default nothing does.
    explicit PromiseFoldersInUse(std::stop_token quit = {}) : m_quit(std::move(quit)) {}
    const std::stop_token &quit() const { return m_quit; }

    void hold(const QString &folder);
    void release(const QString &folder);
    // Whether a folder of this name (its last component) is held.
    bool holds(const QString &name) const;

private:
    const std::stop_token m_quit;
    mutable QMutex m_lock;
    QHash<QString, int> m_names;
};

// One dropped thing. A drop's QMimeData lives only as long as the drop event, so every
// format is copied out of it at once (itemProvidersFromMimeData); after that a provider is a
// plain value that any one thread at a time may read. It only says what was dropped: what
// that is taken for (a file, a link, a text, data) the loaders (ItemProviderLoaders.h,
// PromisedFiles.h) work out from its formats.
class ItemProvider {
public:
    ItemProvider() = default;
    // Formats in the order they were offered: MIME type -> bytes. The suggested name is read
    // from them.
    explicit ItemProvider(QList<std::pair<QString, QByteArray>> formats);

    // One entry of a text/uri-list as its own provider (the raw entry text).
    static std::shared_ptr<ItemProvider> fromUriListEntry(const QByteArray &entry);

    const QList<std::pair<QString, QByteArray>> &formats() const { return m_formats; }
    QStringList registeredTypeIdentifiers() const; // the MIME types, in offered order

    // The name the source suggested (application/x-kde-suggestedfilename), if any.
    std::optional<QString> suggestedName() const { return m_suggestedName; }
    void setSuggestedName(std::optional<QString> name) { m_suggestedName = std::move(name); }

    // A file that the drag's source promised to write for us on the drop (a file promise).
    // The source may write it only after the drop, under a name of its own in the same
    // folder: takePromisedFiles waits for it.
    std::optional<QString> promisedFile() const { return m_promisedFile; }
    void setPromisedFile(std::optional<QString> path) { m_promisedFile = std::move(path); }
    // The promise's own folder goes, with whatever is in it, when the last copy of the
    // provider does, whoever read it (or nobody); until then `inUse` holds it.
    void ownPromiseFolder(const QString &folder, std::shared_ptr<PromiseFoldersInUse> inUse);

private:
    QList<std::pair<QString, QByteArray>> m_formats;
    std::optional<QString> m_suggestedName;
    std::optional<QString> m_promisedFile;
    std::shared_ptr<const QString> m_promiseFolder;
};

// The folder of the private temporary folder where sources write the files they promised;
// a URL counts as a file promise when one of its path components is this name.
inline constexpr char kFilePromisesFolderName[] = "file-promises";
bool isFilePromise(const QUrl &url);
