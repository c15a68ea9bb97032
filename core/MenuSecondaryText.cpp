#include "core/MenuSecondaryText.h"

#include <QAction>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

constexpr char suffixProperty[] = "pelmora.secondarySuffix";

// A menu draws an entry's text in one colour and where it sets the text is the style's own
// business. So the entry is drawn in the label colour and once more in the secondary
// colour clipped to the suffix, the first clipped to the rest. Where the name's ink ends is found by drawing the entry with
// the name alone and with no text, off screen, and comparing the two.
class SecondarySuffixStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        const auto *menu = qobject_cast<const QMenu *>(widget);
        if (element != CE_MenuItem || !item || !menu || (item->state & State_Selected)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QAction *action = menu->actionAt(item->rect.center());
        const QString suffix = action ? action->property(suffixProperty).toString() : QString();
        if (suffix.isEmpty() || !item->text.endsWith(suffix) || item->text.size() == suffix.size()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }

        // The split stands as long as the entry's text, size and font do: worked out once, not
        // on every repaint of a hover.
        const QString key = item->text + QLatin1Char('\n') + QString::number(item->rect.width()) + QLatin1Char('x') +
                            QString::number(item->rect.height()) + QLatin1Char('\n') + item->font.key();
        auto known = m_splits.constFind(key);
        if (known == m_splits.cend())
            known = m_splits.insert(key, nameInkEnd(*item, item->text.chopped(suffix.size()), widget));
        const int split = *known;
        if (split < 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QRect &r = item->rect;
        painter->save();
        painter->setClipRect(QRect(r.left(), r.top(), split, r.height()), Qt::IntersectClip);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->restore();

        QStyleOptionMenuItem secondary = *item;
        const QColor colour = item->palette.color(QPalette::Active, QPalette::PlaceholderText);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                secondary.palette.setColor(group, role, colour);
        painter->save();
        painter->setClipRect(QRect(r.left() + split, r.top(), r.width() - split, r.height()), Qt::IntersectClip);
        QProxyStyle::drawControl(element, &secondary, painter, widget);
        painter->restore();
    }

private:
    mutable QHash<QString, int> m_splits;

    // The first column right of the name's ink, counted from the entry's left edge; -1 when
    // the name leaves no ink.
    int nameInkEnd(const QStyleOptionMenuItem &item, const QString &name, const QWidget *widget) const
    {
        const auto render = [&](const QString &text) {
            QStyleOptionMenuItem copy = item;
            copy.text = text;
            copy.rect.moveTopLeft(QPoint(0, 0));
            QImage image(item.rect.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setFont(widget->font());
            QProxyStyle::drawControl(CE_MenuItem, &copy, &p, widget);
            return image;
        };
        const QImage without = render(QString());
        const QImage with = render(name);
        for (int x = with.width() - 1; x >= 0; --x)
            for (int y = 0; y < with.height(); ++y)
                if (with.pixel(x, y) != without.pixel(x, y))
                    return x + 1;
        return -1;
    }
};

} // namespace

namespace Color {

void setSecondarySuffix(QMenu *menu, QAction *action, const QString &suffix)
{
    action->setProperty(suffixProperty, suffix);
    if (!dynamic_cast<SecondarySuffixStyle *>(menu->style())) {
        auto *style = new SecondarySuffixStyle;
        style->setParent(menu);
        menu->setStyle(style);
    }
}

} // namespace Color
