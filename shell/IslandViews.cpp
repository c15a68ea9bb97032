#include "shell/IslandViews.h"

#include "island/ClosedLiveActivityView.h"
#include "island/HelloAnimation.h"
#include "island/IslandHeader.h"
#include "island/IslandHomeView.h"
#include "island/TabSelectionView.h"
#include "island/VisualizerAnimationLoader.h"
#include "shelf/ShelfStateViewModel.h"

#include <QPointer>

void installIslandViews(IslandContentView *view, IslandViewModel *vm, const IslandViewServices &services)
{
    const IslandContentView::Services &s = services.content;
    pelmora::Clock &clock = *s.clock;
    QPointer<IslandContentView> content(view);

    auto *row = new ClosedLiveActivityView(
        vm,
        {s.preferences, s.coordinator, &clock, s.nowPlaying, VisualizerAnimationLoader::shared(),
         [content] { return content ? content->interaction()->gestureProgress() : 0.0; }, {}});
    view->setClosedRow(row);

    auto *header = new IslandHeader(vm, {s.preferences, s.coordinator, &clock, services.shelf, s.settings, s.screens});
    header->setTabBar(new TabSelectionView(s.coordinator, clock));
    if (auto *shelf = dynamic_cast<ShelfStateViewModel *>(services.shelf))
        QObject::connect(shelf, &ShelfStateViewModel::itemsChanged, header, &IslandHeader::refresh);
    view->setHeader(header);

    view->setTabView(NotchViews::home, new IslandHomeView(vm, {s.preferences, s.coordinator, &clock, services.camera}));

    auto *hello = new HelloAnimation(clock);
    hello->setOnFinish([content] {
        if (content)
            content->helloFinished();
    });
    view->setHelloAnimation(hello);
}
