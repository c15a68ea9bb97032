// A snapshot of a drop's MIME data, copied out while the drop lasts.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <memory>
#include <optional>
#include <variant>

class QMimeData;
namespace pelmora {
class DropTransfer;
class FilePromises;
}

// The kinds of representation a dropped thing can offer, with the MIME types behind them:
// file URL and URL: text/uri-list (a file URL only when its one entry has the file scheme);
// UTF-8 plain text: text/plain;charset=utf-8; plain text: text/plain or its UTF-8 form;
// data: any other format; item: anything.
enum class TypeIdentifier { fileURL, url, utf8PlainText, plainText, data, item };

// The identifier's text for log lines ("public.file-url", ...).
QString typeIdentifierText(TypeIdentifier type);

// What a load hands back: nothing, a URL, a block of bytes or a string.
using LoadedItem = std::variant<std::monostate, QUrl, QByteArray, QString>;

// The promise folders that drops of this process still use, by name, with how many hold
// each: the sweep of leftovers must not take one that a drop made meanwhile. The shelf's
// model makes one and hands it to the drops read for it and to the sweep; shared so that a
// provider that outlives the model still gives its folder back. Any thread.
class PromiseFoldersInUse {
public:
    void hold(const QString &folder);
    void release(const QString &folder);
    // Whether a folder of this name (its last component) is held.
    bool holds(const QString &name) const;

private:
    mutable QMutex m_lock;
    QHash<QString, int> m_names;
};

// One dropped thing. A drop's QMimeData lives only as long as the drop event, so every
// format is copied out of it at once; after that a provider is a plain value that any one
// thread at a time may read. The loaders (ItemProviderLoaders.h) are the only code that
// reads what it holds.
class ItemProvider {
public:
    ItemProvider() = default;
    // Formats in the order they were offered: MIME type -> bytes.
    explicit ItemProvider(QList<std::pair<QString, QByteArray>> formats);
    virtual ~ItemProvider() = default;

    // One entry of a text/uri-list as its own provider (the raw entry text).
    static std::shared_ptr<ItemProvider> fromUriListEntry(const QByteArray &entry);

    virtual bool conformsTo(TypeIdentifier type) const;
    // Loads one representation. An error is its localized description.
    virtual std::expected<LoadedItem, QString> load(TypeIdentifier type) const;

    QStringList registeredTypeIdentifiers() const; // the MIME types, in offered order

    // The name the source suggested (application/x-kde-suggestedfilename), if any.
    std::optional<QString> suggestedName() const { return m_suggestedName; }
    void setSuggestedName(std::optional<QString> name) { m_suggestedName = std::move(name); }

    const QList<std::pair<QString, QByteArray>> &formats() const { return m_formats; }

    // A file that the drag's source promised to write for us on the drop (a file promise):
    // the provider's data, loaded as the file's URL. The source may write it only after the
    // drop, under a name of its own in the same folder: takePromisedFiles waits for it.
    std::optional<QString> promisedFile() const { return m_promisedFile; }
    void setPromisedFile(std::optional<QString> path) { m_promisedFile = std::move(path); }
    // The promise's own folder goes, with whatever is in it, when the last copy of the
    // provider does, whoever read it (or nobody); until then `inUse` holds it.
    void ownPromiseFolder(const QString &folder, std::shared_ptr<PromiseFoldersInUse> inUse);

private:
    const QByteArray *format(const QString &mimeType) const;
    std::optional<QByteArray> uriListEntry() const; // the first entry of text/uri-list
    const QByteArray *dataFormat() const;           // the bytes of the format that counts as data

    QList<std::pair<QString, QByteArray>> m_formats;
    std::optional<QString> m_suggestedName;
    std::optional<QString> m_promisedFile;
    std::shared_ptr<const QString> m_promiseFolder;
};

// The folder of the private temporary folder where sources write the files they promised;
// a URL counts as a file promise when one of its path components is this name.
inline constexpr char kFilePromisesFolderName[] = "file-promises";
bool isFilePromise(const QUrl &url);

// Removes the promise folders that earlier runs left behind (a source that kept writing while
// its folder was removed): only folders of kFilePromisesFolderName in the private temporary
// folder, named as a drop names them, and none that `inUse` holds (a drop of this process
// still uses it). Walked without following links. Blocking file work: the start runs it on
// a worker thread. How many were removed.
int removeLeftoverFilePromises(const PromiseFoldersInUse &inUse);

// The providers of one drop, copied out of its QMimeData during the drop event: one per
// entry of a text/uri-list with several entries, otherwise one holding every format. A drop
// that offers no file, URL or text but promises a file asks the source to write it into a
// folder of its own of kFilePromisesFolderName; a source that answers it saved the file
// gives a provider holding the promise (the file may come later); one that fails gives no
// provider (and one line), and nothing it wrote stays.
// Promised files are asked for through `promises`, their folders held in `inUse` (the shelf
// model's); without both a drop that only promises one gives no provider. Another program's formats are read through `transfer` under one bound
// for the whole drop; without it through the toolkit (which waits for each).
QList<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData &mimeData, pelmora::FilePromises *promises,
                                                               std::shared_ptr<PromiseFoldersInUse> inUse = {},
                                                               pelmora::DropTransfer *transfer = nullptr);

// The entries of a text/uri-list body (comments and blank lines skipped), as raw bytes.
QList<QByteArray> uriListEntries(const QByteArray &body);
