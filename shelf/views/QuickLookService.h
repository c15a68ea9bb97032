// A shelf panel's preview session, shown in the program's own preview window.
#pragma once

#include "platform/PreviewWindow.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One Quick Look session of a shelf panel: the items previewed, the one shown, and whether
// the preview is open. The preview window
// follows `selectedURL` (set: shown with the others of `urls` to page through; paging in the
// window sets it), and its closing ends the session. A new service per shelf panel; the
// window is made on the first show and kept. GUI thread only.
class QuickLookService : public QObject {
    Q_OBJECT
public:
    // `windows` may be empty or answer none: the state is kept, nothing is shown.
    explicit QuickLookService(pelmora::PreviewWindowFactory windows, QObject *parent = nullptr);
    ~QuickLookService() override;

    const QList<QUrl> &urls() const { return m_urls; }
    const std::optional<QUrl> &selectedURL() const { return m_selectedURL; }
    bool isQuickLookOpen() const { return m_isQuickLookOpen; }
    // The window whose closing ends the session; none between sessions.
    pelmora::PreviewWindow *previewPanel() const { return m_watching ? m_window.get() : nullptr; }

    // Starts a session with the links and the files that can be read now, in the given
    // order; an empty list leaves the current session as it is.
    void show(const QList<QUrl> &urls, bool selectFirst = true);
    // The screen the preview window opens on, asked each time it opens (the island's).
    void setScreen(std::function<QScreen *()> screen);
    // The item to show; none closes the preview.
    void setSelectedURL(const std::optional<QUrl> &url);

signals:
    void changed();

private:
    void present();
    // The window's closing is not the current session's any more.
    void stopWatching();
    void previewPanelWillClose();

    pelmora::PreviewWindowFactory m_windows;
    std::function<QScreen *()> m_screen;
    std::unique_ptr<pelmora::PreviewWindow> m_window;
    bool m_watching = false;
    QList<QUrl> m_urls;
    std::optional<QUrl> m_selectedURL;
    bool m_isQuickLookOpen = false;
};
