#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// Text wrapped into at most `maxLines` lines of `width`, centred, between words where it can
// and within a word longer than a line where it must; a text that needs more keeps its
// beginning and its end around an ellipsis on the last line, so that
// "report-final-v2.pdf" still shows its extension.
QString middleElidedText(const QString &text, const QFont &font, qreal width, int maxLines);
// The lines of middleElidedText as they are drawn, each with the spaces it ends with.
QStringList middleElidedLines(const QString &text, const QFont &font, qreal width, int maxLines);
// How many lines `text` takes when wrapped to `width`.
int wrappedLineCount(const QString &text, const QFont &font, qreal width);
// Draws the text as middleElidedText cuts it, its lines centred, from the top of `rect`.
void drawMiddleElidedText(QPainter &painter, const QRectF &rect, const QString &text, int maxLines);
