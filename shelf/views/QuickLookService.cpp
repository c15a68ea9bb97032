#include "shelf/views/QuickLookService.h"

#include "platform/NativePath.h"

#include <unistd.h>

namespace {

// A file the preview could not open is left out rather than shown as an error page.
bool readableNow(const QUrl &url)
{
    return ::access(pelmora::nativePath(pelmora::pathOfFileUrl(url)).constData(), R_OK) == 0;
}

} // namespace

QuickLookService::QuickLookService(pelmora::PreviewWindowFactory windows, QObject *parent)
    : QObject(parent)
    , m_windows(std::move(windows))
{
}

QuickLookService::~QuickLookService()
{
    // The panel goes with its service: the window's closing is not ours any more.
    stopWatching();
    if (m_window)
        m_window->onClosed = {};
}

void QuickLookService::setScreen(std::function<QScreen *()> screen)
{
    m_screen = std::move(screen);
    if (m_window)
        m_window->placeOn = m_screen;
}

void QuickLookService::show(const QList<QUrl> &urls, bool selectFirst)
{
    if (urls.isEmpty())
        return;
    stopWatching();

    // A file that cannot be read now is left out silently; links are kept.
    QList<QUrl> kept;
    for (const QUrl &url : urls)
        if (!url.isLocalFile() || readableNow(url))
            kept.append(url);

    m_urls = kept;
    m_isQuickLookOpen = true;
    if (selectFirst)
        m_selectedURL = kept.isEmpty() ? std::nullopt : std::optional<QUrl>(kept.first());

    if (!m_window && m_windows) {
        m_window = m_windows();
        if (m_window) {
            m_window->placeOn = m_screen;
            m_window->onClosed = [this] {
                if (m_watching)
                    previewPanelWillClose();
            };
            m_window->onCurrentChanged = [this](int index) {
                if (index >= 0 && index < m_urls.size() && m_selectedURL != m_urls[index]) {
                    m_selectedURL = m_urls[index];
                    emit changed();
                }
            };
        }
    }
    // Nothing left to show: the old session's window goes, and its closing is not this one's.
    if (kept.isEmpty() && m_window && m_window->isOpen())
        m_window->close();
    m_watching = m_window != nullptr;
    emit changed();
    present();
}

void QuickLookService::stopWatching()
{
    m_watching = false;
}

void QuickLookService::setSelectedURL(const std::optional<QUrl> &url)
{
    if (url == m_selectedURL)
        return;
    m_selectedURL = url;
    emit changed();
    present();
}

void QuickLookService::present()
{
    if (!m_window)
        return;
    const qsizetype index = m_selectedURL ? m_urls.indexOf(*m_selectedURL) : -1;
    if (index >= 0)
        m_window->show(m_urls, int(index));
    else if (m_window->isOpen())
        m_window->close(); // its closing, while watched, ends the session
}

void QuickLookService::previewPanelWillClose()
{
    stopWatching();
    m_selectedURL.reset();
    m_urls.clear();
    m_isQuickLookOpen = false;
    emit changed();
}
