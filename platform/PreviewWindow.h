#pragma once

// The preview window: one file or link at a time, paged through a list. The program and its
// preview module (pelmora-quick-look, on Qt Widgets and Qt Multimedia) share this header; the
// program loads the module the first time a preview opens, so that the multimedia libraries
// are not mapped at start. PDF pages come from the program's PDF renderer, a page at a time.

#include "platform/PdfPages.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

class QScreen;

#include <functional>
#include <memory>

namespace pelmora {

class FileReads;

// What a page shows of its item.
enum class PreviewKind {
    none,  // no item
    image, // a picture the image readers can decode
    pdf,   // the document's pages, one at a time
    text,  // plain text, read-only
    media, // audio or video with its own play button
    icon,  // anything else, and links: the type's icon and the name
};

// Not thread-safe: the GUI thread only.
class PreviewWindow {
public:
    virtual ~PreviewWindow() = default;

    // Shows the window (raised when it is open already) with `urls`, the item at `index`.
    virtual void show(const QList<QUrl> &urls, int index) = 0;
    // Closes the window as the user would; onClosed runs.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual int currentIndex() const = 0;
    // Pages to that item; an index outside the list is ignored.
    virtual void setCurrentIndex(int index) = 0;
    virtual PreviewKind currentKind() const = 0;

    // The user paged (or show chose the item): the new index.
    std::function<void(int index)> onCurrentChanged;
    // The window closed, by the user or by close().
    std::function<void()> onClosed;
    // Decodes the bytes of a picture that Qt's image readers cannot read (HEIC); a null image
    // when it cannot. Called on a worker thread. Unset: such files show their type's icon.
    std::function<QImage(const QByteArray &data)> decodeOtherPicture;
    // The screen the window is centred on when it opens (the island's); unset or none: the
    // primary screen. A window already open stays where the user left it.
    std::function<QScreen *()> placeOn;
    // Runs a read of the shown file off the GUI thread (a picture decoded, a PDF page drawn),
    // which quitting never waits for. Unset: the application's thread pool.
    std::function<void(std::function<void()> read)> startRead;
    // A renderer of the PDF open at the descriptor (the program's renderer, a process of its
    // own), kept while the document is shown and asked for the page shown only: called on a
    // worker thread. Unset: PDFs show their type's icon.
    PdfDocumentRenderers pdfRenderers;
};

// Makes a preview window; none when the module cannot be loaded (the first call writes why).
using PreviewWindowFactory = std::function<std::unique_ptr<PreviewWindow>()>;

// The module beside the program (libexec, or the program's folder in the build tree), loaded
// on the first call of the factory. The windows' reads are among `reads`.
PreviewWindowFactory loadPreviewWindows(FileReads &reads, const QString &programFolder);

} // namespace pelmora

// The module's one export: a new window, owned by the caller. Bump the number when the
// interface above changes, so that a module of another build is refused.
#define PELMORA_QUICK_LOOK_WINDOW "pelmora_quick_look_window_5"
extern "C" {
using PelmoraQuickLookWindow = pelmora::PreviewWindow *(*)();
}
