#pragma once

#include "shelf/sharing/QuickShareService.h"

#include <QCoreApplication>

#include <memory>

class QFileDialog;
class QWidget;
class ShelfItemViewModel;

// What quick sharing shows, on the view side: the share menu under the view a share started
// from, the warning that a share failed in that view's window, and the file panel that picks
// files for a provider. QuickShareService does the work; these show it. GUI thread only.
class QuickShareDialogs {
    Q_DECLARE_TR_FUNCTIONS(QuickShareDialogs)
public:
    // The outlet of a share started from `anchor`: the menu opens at its bottom edge, a
    // failure is said just under the island it belongs to (on its own once it went). Null
    // `anchor`: no menu, and the share that needs one ends its session at once.
    static std::shared_ptr<QuickShareOutlet> at(QWidget *anchor);

    // Opens the file panel for `provider` (not while one is open: then null); the files chosen
    // in it are shared from `anchor`. The panel goes when it closes or when `service` goes.
    static QFileDialog *pickFilesAndShare(QuickShareService &service, const QuickShareProvider &provider,
                                          QWidget *anchor);

    // "Share…" of a tile: the clicked text alone, else the selection (texts, links, files),
    // through the share menu at the tile's view; the tile's model holds the session and the
    // files' access for as long as it lasts.
    static void shareFromTile(QuickShareService &service, ShelfItemViewModel *model, const ShelfItem &clicked,
                              QWidget *view);
};
