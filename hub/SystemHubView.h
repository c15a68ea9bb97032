#pragma once

#include "core/FrameClock.h"
#include "hub/FileResultRow.h"

#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class FileSearchManager;
class GaugeDial;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SystemMonitorManager;

namespace pelmora {
class PreferenceStore;
}

// Where the System tab's parts stand in a view of W by H (inside its paddings). Pure.
struct SystemHubLayout {
    double gaugeSize = 0;   // s
    double gaugeGap = 0;    // the least space between two dials
    double columnWidth = 0; // the gauge column, 0 without one
    double rowHeight = 0;   // r
    double listHeight = 0;  // L

    static SystemHubLayout compute(double width, double height, int gaugeCount, bool showGauges);
};

// The gauges the view shows, in its own order of the five keys, whatever the stored order.
QStringList visibleGauges(const QStringList &enabled);

// One gauge's inputs for a key of visibleGauges().
struct GaugeInputs {
    double value = 0;
    QString label;
    QString icon;
    std::optional<QString> centerText;
};
GaugeInputs gaugeInputs(const QString &key, const SystemMonitorManager &monitor);

// The island's System tab: a column of ring gauges fed by the system monitor beside a
// search field over the file search's results (or a hint). The monitor samples while the
// view is shown.
class SystemHubView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::Clock *clock = nullptr;
        SystemMonitorManager *monitor = nullptr;
        FileSearchManager *search = nullptr;
        FileResultActions actions;
        QString home; // empty: the user's home folder
    };
    explicit SystemHubView(Services services, QWidget *parent = nullptr);
    ~SystemHubView() override;

    enum class ResultsArea { startHint, list, noMatchHint };
    ResultsArea resultsArea() const;
    static QString startHintText();
    static QString noMatchHintText();

    // The dials and the caption move a few pixels after each sample, on one grid of this
    // step: a sample's motion (0.7 s) draws at most twelve frames, which show it as smoothly
    // as more would.
    static constexpr std::chrono::milliseconds frameInterval{64};

    QLineEdit *searchField() const { return m_field; }
    QList<GaugeDial *> gauges() const;
    // The rows made: those of the results in view, and one more (scrolling makes more).
    QList<FileResultRow *> rows() const;
    SystemHubLayout currentLayout() const;
    QString memoryCaption() const;
    // The caption a new sample replaces, while it fades out under the new one, and how far
    // that crossfade has come (1 at rest).
    QString leavingMemoryCaption() const { return m_captionFrom; }
    double memoryCaptionProgress() const;
    // Where the memory caption stands under the dials; empty while the column has no room
    // for it.
    QRectF shownMemoryCaptionRect() const;
    bool isClearButtonShown() const;
    // Where the busy indicator stands in the search field's row; empty while no search runs.
    QRectF progressIndicatorRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuildGauges();
    QStringList shownGaugeKeys() const;
    void samplePublished();
    void drawMemoryCaption(QPainter &p, const QString &used, const QString &total, double top, double opacity) const;
    // Where the memory caption stands, and its crossfade's step as last painted: a frame
    // that would not change the step draws nothing.
    QRectF memoryCaptionRect() const;
    int captionStep(std::chrono::milliseconds at) const;
    void captionFrame();
    int m_paintedCaptionStep = -1;
    // The caption's two parts as laid out for drawing, by text: the one shown and the one
    // leaving, laid out once per sample rather than at every frame of the crossfade.
    struct CaptionPart {
        QStaticText text;
        QFont font; // what it was laid out with, to draw it with
        double width = 0;
        double height = 0;
    };
    const CaptionPart &captionPart(const QString &text, bool used) const;
    mutable QHash<QString, CaptionPart> m_captionParts;
    // What the caption's line needs, measured once.
    double m_captionLineHeight = 0;
    // Where place() put the memory caption, and whether the column had room for it.
    double m_captionTop = 0;
    bool m_captionHasRoom = true;
    // Brings the rows in line with the results, by file: rows are kept, moved, added and
    // removed, never rebuilt. While the user is at a row (pointer, pending click, open
    // menu) the rows stay as they are; what changed meanwhile is applied once they are
    // idle, or at once when the results answer another text.
    void syncRows();
    qsizetype rowsInView() const;
    void makeRowsInView();
    qsizetype m_listedCount = 0; // the results the list is as high as
    void rowIdle();
    bool userAtRows() const;
    void updateResultsArea();
    void place();
    QRectF contentRect() const;
    QRectF searchColumn() const;
    QRectF fieldRow() const;
    void updateProgressIndicator();

    Services m_s;
    bool m_watching = false;
    QList<GaugeDial *> m_gauges;
    // The stored choices the layout follows, as of the last rebuild (read once per change,
    // not at every frame).
    int m_enabledGaugeCount = 0;
    bool m_showGauges = true;
    // The frames of the dials and the caption, drawn together.
    FrameClock *m_frames;
    EasedRun m_caption;
    QString m_captionShown; // what the caption says once any crossfade is over
    QString m_captionFrom;
    QLineEdit *m_field;
    QToolButton *m_clear;
    // Turns the busy indicator while a search runs; idle otherwise.
    std::unique_ptr<pelmora::Timer> m_spin;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<FileResultRow *> m_rows;
    // Rows whose file left the results while the user was at them: hidden, and deleted
    // once idle.
    QList<FileResultRow *> m_leaving;
    QString m_rowsText;
    bool m_syncPending = false;
};
