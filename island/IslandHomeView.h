#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class CameraControl;
class IslandCoordinator;
class IslandViewModel;
class Spring;

namespace pelmora {
class Clock;
class PreferenceStore;
} // namespace pelmora

// Where the home tab's two parts stand: the player, and beside it the square camera mirror
// while the mirror is wanted, a camera is there and the mirror is switched on. Pure.
struct IslandHomeInputs {
    bool helloAnimationRunning = false;
    bool showMirror = false;
    bool cameraAvailable = false;
    bool isCameraExpanded = false;
    QSizeF size;
};

struct IslandHomeLayout {
    bool empty = false;       // nothing while the first run's greeting plays
    bool mirrorShown = false;
    double spacing = 15;
    QRectF player;
    QRectF mirror;            // square, at the trailing side; empty while not shown
};

IslandHomeLayout islandHomeLayout(const IslandHomeInputs &in);

// The open island's home tab: the now-playing panel and the camera mirror beside it, laid
// out in the contents rect. The margins around it are room the player's artwork draws into
// (its glow and badge): the player is handed the same room, the mirror none.
class IslandHomeView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        IslandCoordinator *coordinator = nullptr;
        pelmora::Clock *clock = nullptr;
        const CameraControl *camera = nullptr; // may be null: no camera
    };

    IslandHomeView(IslandViewModel *vm, Services services, QWidget *parent = nullptr);

    // Views the shell builds and hands in; the home view adopts and places them.
    void setPlayer(QWidget *player);
    void setMirror(QWidget *mirror);

    IslandHomeInputs inputs() const;
    // How far the island is open (0 closed, 1 open) while it opens or closes: the mirror is
    // faded and blurred with it, beyond the blur of the whole row.
    void setIslandOpenness(double openness);

public slots:
    void refresh();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    IslandViewModel *m_vm;
    Services m_s;
    Spring *m_mirrorIn; // 0 out, 1 in
    bool m_mirrorWanted = false;
    double m_openness = 1;
    QPointer<QWidget> m_player;
    QPointer<QWidget> m_mirror;
};
