/*
 * Builds the pages of the walk-through: a welcome with sparkles under a soft light, permission
 * requests, the choice of a music source and a closing page. The pages are fixed in size, put
 * together from shared helpers for labels, symbols and buttons, and report the user's decision
 * through callbacks, so what follows a page is up to its creator. Costly parts of the welcome page
 * can be prepared on another thread, and the light is handed over once under a mutex. The source
 * page holds its selection in memory and writes it to the store when the user continues.
 */
#include "settings/OnboardingPages.h"

#include "core/ColorHelpers.h"
#include "core/Spring.h"
#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TextStyle.h"
#include "island/SparkleView.h"
#include "island/VisualEffectView.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "platform/UrlOpener.h"
#include "settings/SnapshotLabel.h"

#include <QGuiApplication>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr int kPageWidth = 400;
constexpr int kPageHeight = 600;
const QColor kPrimaryText(255, 255, 255);
const QColor kSecondaryText(255, 255, 255, 150);

// The user's accent colour; the desktop's without preferences.
QColor accent(const pelmora::PreferenceStore *preferences)
{
    if (preferences)
        return Color::effectiveAccent(*preferences, QGuiApplication::palette());
    return QGuiApplication::palette().color(QPalette::Highlight);
}

// The page is a fixed 400 by 600 in the design's units, so its type is too: a style's size
// in pixels, which scale with the window (as points would not: at 96 dots per inch they
// are a third larger, and four sources' rows no longer fit).
QFont styled(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(qRound(textStylePointSize(style)));
    font.setWeight(weight);
    return font;
}

// Keeps a wrapped label's paragraph from ending in a lone character (see
// withoutShortLastLine()), for the width the label has each time it is laid out.
class LastLineKeeper final : public QObject {
public:
    // The label is the parent, so the keeper goes with it and m_label stays valid. Members are
    // initialised in the order of their declaration: m_text must stay declared before m_shown,
    // because it copies `text` and m_shown then moves it away.
    LastLineKeeper(QLabel *label, QString text) : QObject(label), m_label(label), m_text(text), m_shown(std::move(text))
    {
        label->installEventFilter(this);
    }

protected:
    // Acts when the width or font changes, since that moves the line breaks. It works from m_text,
    // the paragraph as given, so a break put in for a narrow label disappears again when the label
    // grows. It returns false so that the label still handles the event.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Resize && event->type() != QEvent::FontChange)
            return false;
        // A text its owner gave it since (a link's markup, say) is the paragraph now.
        if (m_label->text() != m_shown)
            m_text = m_shown = m_label->text();
        // Markup is left alone: a newline placed by character count could land inside a tag, and
        // rich text would treat it as a mere space.
        if (Qt::mightBeRichText(m_text))
            return false;
        // m_shown is updated before setText(). Should the new text cause another resize, the check
        // above then finds the label's text equal to m_shown and does not take the inserted
        // newline for part of the paragraph.
        m_shown = withoutShortLastLine(m_text, m_label->font(), m_label->contentsRect().width());
        if (m_shown != m_label->text())
            m_label->setText(m_shown);
        return false;
    }

private:
    QLabel *m_label;
    QString m_text;  // the paragraph as given
    QString m_shown; // as last shown
};

// `still`: a label over moving sparkles, drawn from a snapshot (see SnapshotLabel).
QLabel *text(const QString &content, TextStyle style, QFont::Weight weight, const QColor &colour, QWidget *parent,
             bool still = false)
{
    QLabel *label = still ? new SnapshotLabel(content, parent) : new QLabel(content, parent);
    label->setFont(withHeavierFaceWhereMissing(styled(style, weight), content));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Not kept in a variable: it is a child of the label and is deleted with it.
    new LastLineKeeper(label, content);
    return label;
}

// Makes a label of fixed size that shows the symbol in one colour. The symbol is asked for at the
// longer side and then scaled down to fit, so its proportions survive a box that is not square.
QLabel *symbolLabel(const QString &symbol, QSize size, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QImage image = symbolImage(symbol, std::max(size.width(), size.height()), colour, ratio);
    // scaled() counts in device pixels, hence the ratio: a box of 70 by 56 at ratio 2 gives room
    // for 140 by 112 pixels.
    label->setPixmap(QPixmap::fromImage(image).scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The page's dark backdrop, under everything else.
void addBackdrop(QWidget *page, VisualEffectMaterial material, pelmora::WindowSystem *windowSystem)
{
    page->setFixedSize(kPageWidth, kPageHeight);
    auto *backdrop = new VisualEffectView(material, VisualEffectBlendingMode::behindWindow, windowSystem, page);
    backdrop->setGeometry(0, 0, kPageWidth, kPageHeight);
    // Moves it beneath its siblings, so this helper works whether or not the page already has
    // other children.
    backdrop->lower();
}

QPushButton *prominentButton(const QString &title, const QColor &tint, QWidget *parent, bool large = false)
{
    auto *button = new QPushButton(title, parent);
    // The vertical padding is 9 pixels for a large button and 6 otherwise. name() gives the colour
    // as #rrggbb, so any transparency of the tint is dropped. darker(120) divides the brightness
    // by 1.2 for the pressed state.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: %2px 20px; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(tint.name(), QString::number(large ? 9 : 6), tint.darker(120).name()));
    if (large)
        button->setFont(styled(TextStyle::body, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *borderedButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,40); color: white; border: none;"
                                         " border-radius: 6px; padding: 6px 14px; }"
                                         "QPushButton:pressed { background: rgba(255,255,255,70); }"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

constexpr int kLogoSide = 100;
// Where the light is drawn on the welcome page: from just above its top to below the button.
const QRect kLightGeometry(0, -5, kPageWidth, kPageHeight / 2 + 60);

// Draws a white glow that fades to nothing, in logical units on an image of device pixels; the
// image's ratio does the scaling and must be set before the painter opens. For 400 by 360 the
// centre is at (200, 136.8) and the radius is 220. It uses QImage and not QPixmap, as it also runs
// outside the GUI thread.
QImage drawLight(QSize size, qreal ratio)
{
    QImage light((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    light.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, and the half-transparent gradient would be blended over
    // them.
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(size.width() / 2.0, size.height() * 0.38), size.width() * 0.55);
    gradient.setColorAt(0, QColor(255, 255, 255, 70));
    gradient.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRect(QPoint(), size), gradient);
    return light;
}

// The light, drawn ahead on the walk-through's preparation thread for the screen's ratio and
// handed over once to the page that shows it: it lives with the page, and nothing of it stays
// once the walk-through has gone. A page that shows before the preparation has ended draws
// its own, and the late one is dropped.
struct PreparedLight {
    // Held for reading or writing either of the two fields below, which the preparation thread and
    // the painting page share.
    std::mutex lock;
    QImage image;
    // Set by the first takeLight() for the prepared size and not reset afterwards. From then on
    // prepare() no longer leaves an image here, since nobody would collect it.
    bool asked = false;
};

// A local static is initialised exactly once, even if the preparation thread and the page get here
// at the same moment.
PreparedLight &preparedLight()
{
    static PreparedLight light;
    return light;
}

// Returns the light prepared ahead when it fits, and otherwise draws one on the spot. It falls
// back to drawing when nothing is ready, when the image was already taken, when it was made for
// another ratio or when another size is wanted.
QImage takeLight(QSize size, qreal ratio)
{
    // Only this size is prepared ahead. A request for another one neither uses up the stored image
    // nor marks it as asked for.
    if (size == kLightGeometry.size()) {
        PreparedLight &prepared = preparedLight();
        QImage image;
        {
            const std::lock_guard held(prepared.lock);
            prepared.asked = true;
            // The exchange leaves an empty image behind, so the caller holds the only reference.
            // The lock ends with this block, so the fallback drawing does not keep the other
            // thread waiting.
            image = std::exchange(prepared.image, QImage());
        }
        // One drawn for another screen's ratio goes too.
        if (!image.isNull() && image.devicePixelRatio() == ratio)
            return image;
    }
    return drawLight(size, ratio);
}

// A soft light from above, where the welcome page's logo stands.
class Spotlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The sparkles above repaint small squares of it many times a second: the light is
        // drawn once per size and copied from then on.
        const qreal dpr = devicePixelRatioF();
        // The cached image is replaced after a resize or a move to a screen with another ratio,
        // and on the first paint, when it is still null. Both sizes are rounded in the same way,
        // so at ratio 1.25 the image and the widget agree on 500 by 450 and it is not redrawn at
        // each paint.
        if (m_light.size() != size() * dpr || m_light.devicePixelRatio() != dpr)
            m_light = takeLight(size(), dpr);
        // Copies just the exposed rectangles. The source is counted in the image's pixels, hence
        // the ratio: at 2, a 30 by 30 square at (10, 20) is read from (20, 40) with 60 by 60
        // pixels.
        QPainter painter(this);
        for (const QRect &r : event->region())
            painter.drawImage(QRectF(r), m_light, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }

private:
    QImage m_light;
};

} // namespace

// Breaks the text into lines at `width`, and if the last line holds two characters or fewer,
// returns the text with a newline two characters earlier. Otherwise it comes back unchanged, as
// does a text with a newline of its own or one without a width yet. Example: if the last line
// starts at 20 and is "层。", the newline goes in before character 18, and the last line then has
// four characters.
QString withoutShortLastLine(const QString &text, const QFont &font, int width)
{
    if (width <= 0 || text.contains(QLatin1Char('\n')))
        return text;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // The index of each line's first character. The layout serves only to find these and is then
    // dropped.
    QList<int> starts;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.append(line.textStart());
    }
    layout.endLayout();
    if (starts.size() < 2)
        return text;
    // A last line of one character and its closing mark ("层。") takes the two characters
    // before it along, where those are ideographs (a Latin word is not cut).
    const int last = starts.constLast();
    if (text.mid(last).trimmed().size() > 2)
        return text;
    // The new break must fall inside the line above, after its first character. With lines
    // starting at 0 and 2, `from` is 0, the newline would only leave an empty first line, and the
    // text is returned as it is.
    const int from = last - 2;
    if (from <= starts.at(starts.size() - 2))
        return text;
    // Both characters must be ideographs. A comma, a digit or a Latin letter among them is enough
    // to leave the text alone.
    for (int i = from; i < last; ++i) {
        if (text.at(i).script() != QChar::Script_Han)
            return text;
    }
    return text.left(from) + QLatin1Char('\n') + text.mid(from);
}

namespace {

// The welcome page's semibold texts: the name, large and in the footer.
const TextStyle kNameStyles[] = {TextStyle::largeTitle, TextStyle::footnote};

QString programName()
{
    return QStringLiteral("Pelmora Island");
}

} // namespace

// Does the welcome page's slow work ahead of time: the font families, the heavier faces, the
// sparkles and the light. It may run beside the GUI thread, so the light is passed on through the
// locked slot and not given to a widget.
void WelcomeView::prepare(qreal devicePixelRatio)
{
    QFontDatabase::families();
    // The result is dropped; the call is made for the work it does on the way. Style, weight and
    // text must match those the constructor uses, or other fonts would be prepared than the page
    // shows.
    for (const TextStyle style : kNameStyles)
        withHeavierFaceWhereMissing(styled(style, QFont::DemiBold), programName());
    SparkleView::prepare();
    // Drawn before the lock is taken, so a page asking at the same time waits for a move at most,
    // not for the drawing.
    QImage light = drawLight(kLightGeometry.size(), devicePixelRatio);
    PreparedLight &prepared = preparedLight();
    const std::lock_guard held(prepared.lock);
    if (!prepared.asked)
        prepared.image = std::move(light);
}

// True from a prepare() that finished before the page asked until the page's first paint takes the
// image. It locks because the preparation may still be running.
bool WelcomeView::holdsPreparedLight()
{
    PreparedLight &prepared = preparedLight();
    const std::lock_guard held(prepared.lock);
    return !prepared.image.isNull();
}

QPixmap WelcomeView::logo(qreal devicePixelRatio)
{
    // Drawn by the toolkit's SVG icon engine, which the sparkles load anyway; scaled to fit.
    return QIcon(QStringLiteral(":/pelmora/icons/org.pelmora.PelmoraIsland.svg"))
        .pixmap(QSize(kLogoSide, kLogoSide), devicePixelRatio);
}

WelcomeView::WelcomeView(pelmora::Clock &clock, pelmora::WindowSystem *windowSystem,
                         const pelmora::PreferenceStore *preferences, std::function<void()> onGetStarted,
                         QWidget *parent)
    : QWidget(parent)
{
    addBackdrop(this, VisualEffectMaterial::hudWindow, windowSystem);
    // Children made later lie on top: the light comes first, then the sparkles over the same area,
    // then the logo, texts and button of the column.
    auto *spotlight = new Spotlight(this);
    spotlight->setGeometry(kLightGeometry);
    auto *sparkles = new SparkleView(clock, this);
    sparkles->setGeometry(spotlight->geometry());
    sparkles->setOpacity(0.6);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(16, 60, 16, 16);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_logo = new QLabel(this);
    m_logo->setFixedSize(kLogoSide, kLogoSide);
    m_logo->setAlignment(Qt::AlignCenter);
    // The program's own picture, not the icon theme's (whose index the toolkit would read
    // first); should it not be readable, the sparkle stands in.
    const qreal ratio = devicePixelRatioF();
    const QPixmap picture = logo(ratio);
    m_logo->setPixmap(picture.isNull()
                          ? QPixmap::fromImage(symbolImage(QStringLiteral("sparkle"), kLogoSide, kPrimaryText, ratio))
                          : picture);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    // The last argument asks for the snapshot kind of label, as this text and the greeting below
    // stand over the moving sparkles. The footer stands below the light's area and is an ordinary
    // label.
    column->addWidget(text(programName(), kNameStyles[0], QFont::DemiBold, kPrimaryText, this, true));
    column->addWidget(text(tr("欢迎"), TextStyle::title1, QFont::Normal, kSecondaryText, this, true));
    column->addSpacing(30);
    m_getStarted = prominentButton(tr("开始使用"), accent(preferences), this);
    // The callback may be empty, in which case the click does nothing; calling an empty
    // std::function would throw.
    connect(m_getStarted, &QPushButton::clicked, this, [onGetStarted] {
        if (onGetStarted)
            onGetStarted();
    });
    column->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    // Its styled drawing costs; the sparkles beneath it would not show through it anyway.
    sparkles->keepClearOf(m_getStarted);
    column->addStretch();
    auto *footer = text(programName(), kNameStyles[1], QFont::DemiBold, QColor(255, 255, 255, 90), this);
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addSpacing(36);
}

// Lays out one request: symbol, title, explanation, an optional privacy note and two buttons. The
// page itself asks the system for nothing; it only passes the click on to the callback. Without a
// privacy note no row is built, and the stretches above and below keep the rest centred.
PermissionRequestView::PermissionRequestView(const QString &symbol, const QString &title, const QString &description,
                                             const std::optional<QString> &privacyNote, std::function<void()> onAllow,
                                             std::function<void()> onSkip, pelmora::WindowSystem *windowSystem,
                                             const pelmora::PreferenceStore *preferences, QWidget *parent)
    : QWidget(parent)
{
    addBackdrop(this, VisualEffectMaterial::underWindowBackground, windowSystem);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(28);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch();
    column->addSpacing(32);
    column->addWidget(symbolLabel(symbol, QSize(70, 56), accent(preferences), this), 0, Qt::AlignHCenter);
    column->addWidget(text(title, TextStyle::title1, QFont::DemiBold, kPrimaryText, this));
    column->addWidget(text(description, TextStyle::body, QFont::Normal, kPrimaryText, this));
    if (privacyNote) {
        m_privacyRow = new QWidget(this);
        auto *row = new QHBoxLayout(m_privacyRow);
        row->setSpacing(8);
        row->setContentsMargins(0, 0, 0, 8);
        row->addWidget(symbolLabel(QStringLiteral("lock.shield"), QSize(18, 18), kSecondaryText, m_privacyRow));
        QLabel *note = text(*privacyNote, TextStyle::subheadline, QFont::Normal, kSecondaryText, m_privacyRow);
        // Has to come after text(), which centres the labels it makes.
        note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->addWidget(note, 1);
        column->addWidget(m_privacyRow);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 10, 0, 0);
    buttons->addStretch();
    m_skip = borderedButton(tr("暂不"), this);
    m_allow = prominentButton(tr("允许访问"), accent(preferences), this);
    buttons->addWidget(m_skip);
    buttons->addWidget(m_allow);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
    // Both callbacks are called without a check and must be set: an empty std::function throws
    // when called.
    connect(m_allow, &QPushButton::clicked, this, [onAllow] { onAllow(); });
    connect(m_skip, &QPushButton::clicked, this, [onSkip] { onSkip(); });
}

OnboardingFinishView::OnboardingFinishView(std::function<void()> onFinish, std::function<void()> onOpenSettings,
                                           pelmora::WindowSystem *windowSystem,
                                           const pelmora::PreferenceStore *preferences, QWidget *parent)
    : QWidget(parent)
{
    addBackdrop(this, VisualEffectMaterial::underWindowBackground, windowSystem);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one of 2 below share the free height one to two, which puts the message
    // above the middle of the page.
    column->addStretch(1);
    column->addWidget(symbolLabel(QStringLiteral("sparkles"), QSize(72, 72), accent(preferences), this), 0, Qt::AlignHCenter);
    column->addWidget(text(tr("一切就绪！"), TextStyle::largeTitle, QFont::Bold, kPrimaryText, this));
    QLabel *body = text(tr("现在可以开始使用了。如果想进一步调整，随时可以访问设置。"), TextStyle::body, QFont::Normal,
                        kSecondaryText, this);
    // The column has no side margins, so this label is as wide as the page, and 40 on either side
    // leaves 320 for the text. LastLineKeeper measures contentsRect() and so takes these margins
    // into account.
    body->setContentsMargins(40, 0, 40, 0);
    column->addWidget(body);
    column->addStretch(2);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(24, 24, 24, 24);
    m_settings = borderedButton(tr("在设置中自定义"), this);
    m_settings->setIcon(QIcon(QPixmap::fromImage(symbolImage(QStringLiteral("gear"), 16, Qt::white, devicePixelRatioF()))));
    m_settings->setFont(styled(TextStyle::body));
    m_finish = prominentButton(tr("完成"), accent(preferences), this, true);
    // Return finishes.
    m_finish->setDefault(true);
    m_finish->setAutoDefault(true);
    buttons->addWidget(m_settings);
    buttons->addWidget(m_finish);
    column->addLayout(buttons);
    // Here too both callbacks must be set, as they are called without a check.
    connect(m_finish, &QPushButton::clicked, this, [onFinish] { onFinish(); });
    connect(m_settings, &QPushButton::clicked, this, [onOpenSettings] { onOpenSettings(); });
}

namespace {

// The check mark's spring as the selection moves.
constexpr Spring::Parameters kSourceCheckSpring{0.3, 0.6};

// The row's check mark: the filled check when selected, an empty ring otherwise. On a
// change the new mark grows in from half its size on the spring (overshooting a little)
// while the old one fades away.
class SourceCheckMark : public QWidget {
public:
    // Keeps only a reference to the spring, which must live as long as this widget paints. The row
    // owns both and connects the spring's changes to this widget's update().
    SourceCheckMark(const Spring &spring, QWidget *parent) : QWidget(parent), m_spring(spring)
    {
        setFixedSize(24, 24);
    }
    // Moves the mark shown so far to m_previous, so that paintEvent() can fade it out. This sets
    // only what is drawn: the motion is the spring's, which the caller has to restart.
    void setMark(bool selected, const QColor &colour)
    {
        m_previous = std::exchange(m_current, {selected, colour});
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // The spring's value runs from 0 to 1 and may pass 1 on the way. At 0.4 the old mark has
        // opacity 0.6 at full size, and the new one has opacity 0.4 at scale 0.7. At 1.05 the new
        // one is drawn at scale 1.025, while its opacity is held at 1.
        const double t = m_spring.value(0);
        const auto draw = [&](const Mark &mark, double scale, double opacity) {
            if (opacity <= 0 || scale <= 0)
                return;
            const QImage image = symbolImage(mark.selected ? QStringLiteral("checkmark.circle.fill")
                                                           : QStringLiteral("circle"),
                                             24, mark.colour, devicePixelRatioF());
            const double side = 24 * scale;
            p.setOpacity(opacity);
            p.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), image);
        };
        // At rest the old mark is skipped. Otherwise it is drawn first, so the new one grows over
        // it.
        if (t < 1 || m_spring.isMoving())
            draw(m_previous, 1, 1 - std::clamp(t, 0.0, 1.0));
        draw(m_current, 0.5 + 0.5 * t, std::clamp(t, 0.0, 1.0));
    }

private:
    struct Mark {
        bool selected = false;
        QColor colour;
    };
    // Read at each paint and not copied, so the drawing follows the spring without being told its
    // value.
    const Spring &m_spring;
    Mark m_current;
    Mark m_previous;
};

} // namespace

ControllerOptionView::ControllerOptionView(MediaControllerType controller, pelmora::Clock &clock,
                                           const pelmora::PreferenceStore *preferences, pelmora::UrlOpener *opener,
                                           QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_preferences(preferences)
    , m_checkSpring(new Spring(clock, 1, this))
{
    // Starts at rest on 1, a fully drawn mark, so a row that has just been made does not animate.
    m_checkSpring->jumpTo({1});
    auto *row = new QHBoxLayout(this);
    row->setSpacing(16);
    row->setContentsMargins(12, 12, 12, 12);
    auto *check = new SourceCheckMark(*m_checkSpring, this);
    // Without this the spring would move but the mark would not be repainted. The cast picks the
    // overload of update() that takes no arguments.
    connect(m_checkSpring, &Spring::valuesChanged, check, qOverload<>(&QWidget::update));
    m_check = check;
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *name = text(nameOf(controller), TextStyle::headline, QFont::DemiBold, kPrimaryText, this);
    name->setAlignment(Qt::AlignLeft);
    texts->addWidget(name);
    QLabel *description = text(descriptionOf(controller), TextStyle::subheadline, QFont::Normal, kSecondaryText, this);
    description->setAlignment(Qt::AlignLeft);
    texts->addWidget(description);
    if (controller == MediaControllerType::youtubeMusic) {
        const QUrl page(QStringLiteral(PELMORA_YOUTUBE_MUSIC_CLIENT_PAGE));
        // Without a usable address the link is left out altogether, rather than shown leading
        // nowhere.
        if (page.isValid() && !page.isEmpty()) {
            //: The link to the client's project page: "owner/repository" follows
            const QString label = tr("在 GitHub 上查看：%1").arg(page.path().mid(1));
            // Made from the plain label first, so that text() chooses the font for the words and
            // not for the markup set below. LastLineKeeper later finds rich text here and leaves
            // it as it is.
            QLabel *link = text(label, TextStyle::subheadline, QFont::Normal, accent(m_preferences), this);
            link->setAlignment(Qt::AlignLeft);
            link->setContentsMargins(0, 2, 0, 0);
            link->setCursor(Qt::PointingHandCursor);
            link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            // Address and label are escaped because they become part of the markup. The colour is
            // written into the tag, since a link is not drawn in the label's own text colour.
            link->setText(QStringLiteral("<a style=\"color:%1\" href=\"%2\">%3</a>")
                              .arg(accent(m_preferences).name(), page.toString().toHtmlEscaped(),
                                   label.toHtmlEscaped()));
            // The label does not open links itself, so the click goes to the opener; without one,
            // nothing happens.
            connect(link, &QLabel::linkActivated, this, [opener](const QString &url) {
                if (opener)
                    opener->open(QUrl(url));
            });
            texts->addWidget(link);
        }
    }
    row->addLayout(texts, 1);
    setCursor(Qt::PointingHandCursor);
    // Gives the mark its first shape and colour. It also sets m_everSet, so the owner's own call
    // afterwards counts as a later change.
    setSelected(false);
}

// Used for the rows here and for the picker in the media settings, so both show the same names.
// The switch has no default, which lets a compiler warn when a source is added; the empty string
// is for a value that matches no case.
QString ControllerOptionView::nameOf(MediaControllerType controller)
{
    switch (controller) {
    case MediaControllerType::nowPlaying: return tr("正在播放");
    // The desktop's own music player, reached over MPRIS like the others.
    case MediaControllerType::appleMusic: return tr("音乐");
    case MediaControllerType::spotify: return QStringLiteral("Spotify");
    case MediaControllerType::youtubeMusic: return QStringLiteral("YouTube Music");
    }
    return {};
}

QString ControllerOptionView::descriptionOf(MediaControllerType controller)
{
    switch (controller) {
    case MediaControllerType::nowPlaying:
        //: Now Playing controller description
        return tr("适用于大多数媒体应用（包括浏览器），检测正在播放的内容。");
    case MediaControllerType::appleMusic:
        //: Desktop music player controller description
        return tr("直接连接到音乐应用（GNOME 音乐）。");
    case MediaControllerType::spotify:
        //: Spotify controller description
        return tr("直接连接到 Spotify 应用。");
    case MediaControllerType::youtubeMusic:
        //: YouTube Music controller description
        return tr("需要安装第三方客户端并启用 API 插件。");
    }
    return {};
}

// Stores the state, exchanges the mark and either plays the spring or sets it to its end. A call
// that changes nothing returns before touching the mark, so choosing the selected row again does
// not restart the animation.
void ControllerOptionView::setSelected(bool selected)
{
    // The first call counts as a change even when it says false, because the mark has no colour
    // until then.
    const bool changed = !m_everSet || selected != m_selected;
    // Only a visible row animates. Rows selected while the page is being built are not shown yet,
    // so they appear in their final state.
    const bool animate = m_everSet && changed && isVisible();
    m_everSet = true;
    m_selected = selected;
    if (!changed)
        return;
    const QColor colour = selected ? accent(m_preferences) : QColor(255, 255, 255, 75);
    static_cast<SourceCheckMark *>(m_check)->setMark(selected, colour);
    if (animate) {
        // Going back to 0 first makes the new mark start at half its size, even if the previous
        // change was still in motion.
        m_checkSpring->jumpTo({0});
        m_checkSpring->animateTo({1}, kSourceCheckSpring);
    } else {
        m_checkSpring->jumpTo({1});
    }
    // The row's own frame and fill depend on the selection too, and the mark's repaint does not
    // cover them.
    update();
}

// 0 as a change begins and 1 at rest; in between it can pass 1 for a moment, so it must not be
// taken for a clamped fraction.
double ControllerOptionView::checkProgress() const
{
    return m_checkSpring->value(0);
}

void ControllerOptionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 0.75, half of the 1.5 wide pen, so the outline lies wholly inside the widget and is
    // not cut off at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    const QColor tint = accent(m_preferences);
    if (m_selected) {
        QColor fill = tint;
        fill.setAlphaF(0.15);
        painter.fillPath(shape, fill);
    }
    painter.setPen(QPen(m_selected ? tint : QColor(255, 255, 255, 77), 1.5));
    painter.drawPath(shape);
}

// Reports the press, not the release. The base class is not called, so the event stays accepted
// and does not travel on to the page, whichever button was used.
void ControllerOptionView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

// Shows one row per offered source, starting from the stored choice. Clicking a row changes only
// m_selected and the rows' look; the preference is written when the user presses the button to
// continue.
MusicControllerSelectionView::MusicControllerSelectionView(pelmora::PreferenceStore &preferences,
                                                           pelmora::NotificationCenter *notifications,
                                                           bool nowPlayingDeprecated, std::function<void()> onContinue,
                                                           pelmora::WindowSystem *windowSystem, pelmora::Clock &clock,
                                                           pelmora::UrlOpener *opener, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_notifications(notifications)
    , m_selected(preferences.value(PreferenceKeys::mediaController))
{
    addBackdrop(this, VisualEffectMaterial::underWindowBackground, windowSystem);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->setContentsMargins(16, 24, 16, 24);
    column->addWidget(text(tr("选择音乐来源"), TextStyle::title1, QFont::Bold, kPrimaryText, this));
    column->addWidget(text(tr("选择你想要使用的音乐来源。你可以稍后在应用设置中更改。"), TextStyle::body, QFont::Normal,
                           kSecondaryText, this));
    auto *list = new QVBoxLayout;
    list->setSpacing(12);
    for (MediaControllerType controller : mediaSourceOptions(nowPlayingDeprecated)) {
        auto *row = new ControllerOptionView(controller, clock, &preferences, opener, this);
        row->setSelected(controller == m_selected);
        // `controller` is captured by value, so each row's handler keeps its own source after the
        // loop has moved on.
        connect(row, &ControllerOptionView::clicked, this, [this, controller] { select(controller); });
        m_rows.append(row);
        list->addWidget(row);
    }
    column->addLayout(list);
    column->addStretch();
    m_continue = prominentButton(tr("继续"), accent(&preferences), this, true);
    column->addWidget(m_continue, 0, Qt::AlignHCenter);
    connect(m_continue, &QPushButton::clicked, this, [this, onContinue] {
        // Must be worked out before setValue(), after which the store would agree with m_selected
        // in any case. A value that comes only from the preference's default does not count as
        // chosen before: with nothing stored, `again` is false and no notification is posted.
        const bool again = m_preferences.storedValue(PreferenceKeys::mediaController.name())
                           && m_preferences.value(PreferenceKeys::mediaController) == m_selected;
        m_preferences.setValue(PreferenceKeys::mediaController, m_selected);
        if (again && m_notifications)
            m_notifications->post(PreferenceKeys::mediaControllerChosenAgain);
        // Comes last, so whatever follows this page finds the choice stored and the notification
        // posted.
        if (onContinue)
            onContinue();
    });
}

// Written out by hand in the order of the rows, whereas the settings pane derives its list from
// allCases. A new source has to be added here as well, in both lists if it does not depend on the
// flag.
QList<MediaControllerType> MusicControllerSelectionView::mediaSourceOptions(bool nowPlayingDeprecated)
{
    if (nowPlayingDeprecated)
        return {MediaControllerType::appleMusic, MediaControllerType::spotify, MediaControllerType::youtubeMusic};
    return {MediaControllerType::nowPlaying, MediaControllerType::appleMusic, MediaControllerType::spotify,
            MediaControllerType::youtubeMusic};
}

// Tells all the rows, and setSelected() ignores those whose state stays the same. So only the row
// left and the row chosen animate, and clicking the selected row again changes nothing.
void MusicControllerSelectionView::select(MediaControllerType controller)
{
    m_selected = controller;
    for (ControllerOptionView *row : std::as_const(m_rows))
        row->setSelected(row->controller() == controller);
}
