#include "shelf/views/QuickLookService.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/files/BookmarkHelpers.h"

QuickLookService::QuickLookService(pelmora::PreviewWindowFactory windows, QObject *parent)
    : QObject(parent)
    , m_windows(std::move(windows))
{
}

QuickLookService::~QuickLookService()
{
    // The panel goes with its service: access ends, and the window's closing is not ours any more.
    stopAccessingAll();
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
    stopAccessingAll();

    // A file that cannot be read now is left out silently; links need no access.
    QList<QUrl> kept;
    for (const QUrl &url : urls)
        if (!url.isLocalFile() || BookmarkHelpers::startAccessing(pelmora::pathOfFileUrl(url)))
            kept.append(url);

    m_accessingURLs = kept;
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

void QuickLookService::stopAccessingAll()
{
    pelmora::diag::plain(QStringLiteral("Stopping access to %1 URLs").arg(m_accessingURLs.size()));
    for (const QUrl &url : std::exchange(m_accessingURLs, {}))
        if (url.isLocalFile())
            BookmarkHelpers::stopAccessing(pelmora::pathOfFileUrl(url));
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
    stopAccessingAll();
    m_selectedURL.reset();
    m_urls.clear();
    m_isQuickLookOpen = false;
    emit changed();
}
