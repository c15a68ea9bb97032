#pragma once

#include <QLabel>
#include <QPixmap>

// A label that draws itself once into a picture and from then on copies the part asked
// for. Where something moves beneath a label (the welcome page's sparkles), each of its
// frames repaints a few small squares of the label; a plain label lays its whole text out
// again for each, which is most of what such a frame costs. The picture is made again
// when the label's size, text, font, palette or pixel ratio changes. Only plain text with
// no margin, indent or frame is kept so; any other label draws as a plain QLabel.
class SnapshotLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // How many times the picture was made, for tests.
    int snapshotsTaken() const { return m_taken; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPixmap m_snapshot;
    QString m_snapshotText;
    int m_taken = 0;
};
