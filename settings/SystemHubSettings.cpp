/*
 * Builds the page for the system hub and keeps it in step with the stored preferences. Controls
 * write to the store, and observers on the same keys redraw the path rows, the gauge rows and the
 * refresh segments, so a change made elsewhere takes the same path. Two lists of widgets decide
 * what is visible: parts that need the hub and parts that need the gauges. Their showing and
 * hiding goes through setPartShown(), which keeps one record for each part in motion; drawSlide()
 * applies the frames and endSlide() restores the part's normal sizing.
 */
#include "settings/SystemHubSettings.h"

#include "core/PreferenceKeys.h"
#include "core/Symbols.h"
#include "core/TimedTransition.h"
#include "island/IslandCoordinator.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

// The font is taken by value, so the caller's size and weight carry over. The style hint lets Qt
// pick another fixed-width font where no family of that name is found.
QFont monospaced(QFont font)
{
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

// The refresh key's range runs from the first of these to the last.
const double kRefreshSeconds[] = {1.0, 2.0, 5.0};

} // namespace

// An option's id has two uses: it is the value kept in the stored gauge list and the object name
// of the gauge's row, by which showGauges() matches the two. The labels are only marked for
// translation here; the constructor translates them when it makes the rows.
const QList<SystemHubSettings::GaugeOption> &SystemHubSettings::gaugeOptions()
{
    static const QList<GaugeOption> options{
        {QStringLiteral("cpu"), QStringLiteral(QT_TR_NOOP("CPU 使用率")), QStringLiteral("cpu")},
        {QStringLiteral("memory"), QStringLiteral(QT_TR_NOOP("内存使用率")), QStringLiteral("memorychip")},
        {QStringLiteral("disk"), QStringLiteral(QT_TR_NOOP("磁盘占用量")), QStringLiteral("internaldrive")},
        {QStringLiteral("apps"), QStringLiteral(QT_TR_NOOP("后台 App 数量")), QStringLiteral("square.3.layers.3d")},
        {QStringLiteral("network"), QStringLiteral(QT_TR_NOOP("实时网速")), QStringLiteral("network")},
    };
    return options;
}

// The size tests look at the list before the change. Switching "disk" on with only "cpu" stored
// gives "cpu", "disk"; a third is then refused. Switching "cpu" off from that pair leaves "disk",
// which cannot be switched off in its turn.
std::optional<QStringList> SystemHubSettings::gaugesAfter(const QStringList &enabled, const QString &id, bool on)
{
    QStringList gauges = enabled;
    if (on) {
        if (gauges.size() > 1)
            return std::nullopt;
        gauges.append(id);
    } else {
        if (gauges.size() < 2)
            return std::nullopt;
        gauges.removeAll(id);
    }
    return gauges;
}

// Moves two bounds inward and copies what lies between. For a tab, a space, "/srv/my docs" and a
// space, begin stops at 2 and end at 14, so the inner space stays. In a text of blanks alone begin
// runs up to end, the second loop does nothing, and the result is empty.
QString SystemHubSettings::trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Paths are compared as text, so "/srv/a" and "/srv/a/" count as two entries. The bound is read
// from the preference key itself, which must therefore have list bounds.
std::optional<QStringList> SystemHubSettings::pathsAfterAdding(const QStringList &paths, const QString &typed)
{
    const QString path = trimSpacesAndTabs(typed);
    // A full list takes no more: a path past the bound would never be searched or shown.
    if (path.isEmpty() || paths.contains(path)
        || paths.size() >= PreferenceKeys::systemHubSearchCustomPaths.listBounds()->maximumCount)
        return std::nullopt;
    // Kept as typed: the file search decides what a path means.
    return QStringList(paths) << path;
}

// The clock and the preferences are used without a check and must be given; the coordinator and
// the file search may be null and are tested where they are used. All widgets are made before the
// observers are attached, because most of those run at once with the present value and reach into
// the members set here.
SystemHubSettings::SystemHubSettings(const SettingsCollaborators &c, QWidget *parent)
    : SettingsPane(tr("本机"), parent), m_c(c), m_clock(*c.clock)
{
    auto *prefs = c.preferences;
    // Symbols in the text's colour: the drawings are white, for the island's black.
    const QColor symbolColour = palette().color(QPalette::WindowText);
    const auto toggle = [prefs, symbolColour](const pelmora::StoredPreference<bool> &key, const QString &label,
                                              const QString &icon) {
        auto *t = new PreferenceToggle(prefs, key, label);
        t->setIcon(symbolIcon(icon, symbolColour));
        return t;
    };
    const auto section = [this](const QString &header, const QString &footer, QGroupBox **box,
                                QLabel **footerLabel = nullptr) { return addSection(header, footer, box, footerLabel); };

    QGroupBox *box = nullptr;
    QFormLayout *enable = section({}, tr("关闭后，灵动岛右侧不显示本机图标。"), &box);
    enable->addRow(toggle(PreferenceKeys::systemHubEnabled, tr("启用本机"), QStringLiteral("laptopcomputer")));

    QFormLayout *scope =
        section(tr("文件搜索范围"), tr("可多选，搜索将覆盖所有勾选范围。未勾选任何项时默认搜索整台电脑。"), &box);
    // The box's parent is recorded rather than the box, so that whatever shares that parent comes
    // and goes with it.
    m_enabledOnly << box->parentWidget();
    scope->addRow(toggle(PreferenceKeys::systemHubSearchFullDisk, tr("整台电脑（推荐）"), QStringLiteral("globe")));
    scope->addRow(toggle(PreferenceKeys::systemHubSearchInHome, tr("用户目录（~/）"), QStringLiteral("house")));
    scope->addRow(toggle(PreferenceKeys::systemHubSearchOnDesktop, tr("桌面"), QStringLiteral("menubar.rectangle")));
    auto *folders = new QWidget;
    auto *foldersLayout = new QVBoxLayout(folders);
    foldersLayout->setContentsMargins(0, 2, 0, 0);
    foldersLayout->setSpacing(6);
    auto *foldersTitle = new QLabel(tr("指定文件夹"));
    auto *foldersTitleRow = new QHBoxLayout;
    auto *foldersIcon = new QLabel;
    foldersIcon->setPixmap(symbolIcon(QStringLiteral("folder.badge.plus"), symbolColour).pixmap(16, 16));
    foldersTitleRow->addWidget(foldersIcon);
    foldersTitleRow->addWidget(foldersTitle);
    foldersTitleRow->addStretch();
    foldersLayout->addLayout(foldersTitleRow);
    m_pathRows = new QVBoxLayout;
    m_pathRows->setSpacing(6);
    foldersLayout->addLayout(m_pathRows);
    auto *addRow = new QHBoxLayout;
    m_newPath = new QLineEdit;
    m_newPath->setObjectName(QStringLiteral("newPath"));
    m_newPath->setPlaceholderText(tr("粘贴文件夹路径…"));
    m_newPath->setFont(monospaced(m_newPath->font()));
    m_add = new QPushButton(tr("添加"));
    m_add->setObjectName(QStringLiteral("addPath"));
    // The field starts empty and has not yet reported a change, so the button's first state is set
    // by hand. After that a text of blanks alone keeps it disabled, by the same trimming that
    // addPath() relies on.
    m_add->setEnabled(false);
    // Return only ends the edit; adding is the button's.
    connect(m_newPath, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_add->setEnabled(!trimSpacesAndTabs(text).isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &SystemHubSettings::addPath);
    addRow->addWidget(m_newPath, 1);
    addRow->addWidget(m_add);
    foldersLayout->addLayout(addRow);
    scope->addRow(folders);

    QFormLayout *fuzzy = section({}, tr("开启后将同时搜索文件名与文件内容，支持多词拆分匹配（空格分隔），但搜索速度会明显降低。"),
                                 &box);
    m_enabledOnly << box->parentWidget();
    fuzzy->addRow(toggle(PreferenceKeys::systemHubFuzzySearch, tr("模糊搜索"), QStringLiteral("wand.and.sparkles")));

    QFormLayout *limit = section(tr("最大结果数"), {}, &box);
    m_enabledOnly << box->parentWidget();
    limit->addRow(new PreferenceSlider(prefs, PreferenceKeys::systemHubMaxResults, 10,
                                       [](double value) { return tr("%1 条").arg(wholeNumberText(value)); }, {}));

    QLabel *gaugesFooter = nullptr;
    QFormLayout *monitor = section(tr("系统监控"), tr("最多同时显示 2 个，至少保留 1 个。"), &box, &gaugesFooter);
    m_enabledOnly << box->parentWidget();
    // The footer is listed by itself and only here: it goes when the gauges are switched off,
    // while its section stays to hold the toggle that brings them back.
    m_gaugesOnly << gaugesFooter;
    monitor->addRow(toggle(PreferenceKeys::systemHubShowGauges, tr("显示系统监控仪表盘"),
                           QStringLiteral("gauge.with.dots.needle.50percent")));
    for (const GaugeOption &option : gaugeOptions()) {
        auto *gauge = new GaugeToggle(tr(option.label.toUtf8().constData()));
        gauge->setObjectName(option.id);
        gauge->setIcon(symbolIcon(option.icon, symbolColour));
        gauge->setStyleSheet(QStringLiteral("QCheckBox { margin-left: 16px; }"));
        // Runs on a user's click; showGauges() blocks the row's signals while it sets the check
        // mark, so a refusal cannot call back into this handler.
        connect(gauge, &QCheckBox::toggled, this, [this, id = option.id](bool on) {
            // Read afresh: the list may have changed since the row was drawn.
            const QStringList enabled = m_c.preferences->value(PreferenceKeys::systemHubEnabledGauges);
            if (const auto after = gaugesAfter(enabled, id, on))
                m_c.preferences->setValue(PreferenceKeys::systemHubEnabledGauges, *after);
            else
                showGauges(); // refused: the row returns to what is stored
        });
        monitor->addRow(gauge);
        m_gauges << gauge;
        m_gaugesOnly << gauge;
    }

    section(tr("刷新频率"), {}, &box);
    m_enabledOnly << box->parentWidget();
    // In both lists, so this section shows only when the hub and its gauges are both on.
    m_gaugesOnly << box->parentWidget();
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_refresh = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto *segment = new QPushButton(tr("%1 秒").arg(kRefreshSeconds[i]));
        segment->setObjectName(QStringLiteral("refresh%1").arg(kRefreshSeconds[i]));
        segment->setCheckable(true);
        // The button's id is its index in kRefreshSeconds, which both the click handler and
        // showRefresh() depend on: id 1 stands for 2 seconds.
        m_refresh->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch();
    static_cast<QFormLayout *>(box->layout())->addRow(segments);
    // idClicked comes from clicks and not from setChecked(), so showRefresh() can set the segments
    // without writing to the store.
    connect(m_refresh, &QButtonGroup::idClicked, this, [prefs](int id) {
        prefs->setValue(PreferenceKeys::systemHubMonitorRefresh, kRefreshSeconds[id]);
    });

    // What is shown follows the stored values, wherever they were changed.
    prefs->observe(PreferenceKeys::systemHubEnabled, this, [this](bool) { showGauges(); });
    prefs->observe(PreferenceKeys::systemHubShowGauges, this, [this](bool) { showGauges(); });
    prefs->observe(PreferenceKeys::systemHubEnabledGauges, this, [this](const QStringList &) { showGauges(); });
    prefs->observe(PreferenceKeys::systemHubSearchCustomPaths, this, [this](const QStringList &) { showPaths(); });
    prefs->observe(PreferenceKeys::systemHubMonitorRefresh, this, [this](double) { showRefresh(); });

    // Reactions to changes (not to the values found when the page opens).
    prefs->observe(
        PreferenceKeys::systemHubEnabled, this,
        [this](bool on) {
            // The island must not stay on a view whose feature has just been switched off, so it
            // goes back to home. Other views are left alone.
            if (!on && m_c.coordinator && m_c.coordinator->currentView() == NotchViews::system)
                m_c.coordinator->setCurrentView(NotchViews::home);
        },
        false);
    for (const auto *key : {&PreferenceKeys::systemHubSearchFullDisk, &PreferenceKeys::systemHubSearchInHome,
                            &PreferenceKeys::systemHubSearchOnDesktop})
        prefs->observe(*key, this, [this](bool) { updateSearchScopes(); }, false);
    // The new value is ignored: switching fuzzy search on and switching it off both clear the file
    // search.
    prefs->observe(
        PreferenceKeys::systemHubFuzzySearch, this,
        [this](bool) {
            if (m_c.fileSearch)
                m_c.fileSearch->clear();
        },
        false);
}

void SystemHubSettings::updateSearchScopes()
{
    if (m_c.fileSearch)
        m_c.fileSearch->updateSearchScopes();
}

// The rows are not touched here: storing the new list triggers the observer that calls
// showPaths(). That observer only redraws, so the file search has to be told separately.
void SystemHubSettings::addPath()
{
    const QStringList paths = m_c.preferences->value(PreferenceKeys::systemHubSearchCustomPaths);
    const auto after = pathsAfterAdding(paths, m_newPath->text());
    if (!after)
        return; // a listed path keeps its text in the field, so the user sees what was typed
    m_c.preferences->setValue(PreferenceKeys::systemHubSearchCustomPaths, *after);
    // Clearing the field also disables the add button, through the field's textChanged handler.
    m_newPath->clear();
    updateSearchScopes();
}

// Removes each entry equal to the path; a path that is not listed leaves the list as it was. As in
// addPath(), the rows follow from the store and the file search is told here.
void SystemHubSettings::removePath(const QString &path)
{
    QStringList paths = m_c.preferences->value(PreferenceKeys::systemHubSearchCustomPaths);
    paths.removeAll(path);
    m_c.preferences->setValue(PreferenceKeys::systemHubSearchCustomPaths, paths);
    updateSearchScopes();
}

// Rebuilds the rows from the stored list instead of patching them. A layout item does not own its
// widget, so the row and the item are deleted separately; the row takes its icon, text and button
// with it.
void SystemHubSettings::showPaths()
{
    while (QLayoutItem *item = m_pathRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList paths = m_c.preferences->value(PreferenceKeys::systemHubSearchCustomPaths);
    for (const QString &path : paths) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("pathRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel;
        icon->setPixmap(QPixmap::fromImage(symbolImage(QStringLiteral("folder"), 16,
                                                       palette().color(QPalette::PlaceholderText))));
        layout->addWidget(icon);
        auto *text = new QLabel;
        // A folder name may contain characters that look like markup; as plain text it is shown
        // letter for letter.
        text->setTextFormat(Qt::PlainText);
        text->setText(path);
        text->setFont(monospaced(text->font()));
        layout->addWidget(text, 1);
        auto *remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removePath"));
        remove->setFlat(true);
        remove->setToolTip(tr("移除"));
        if (hasSymbol(QStringLiteral("minus.circle.fill")))
            remove->setIcon(QIcon(QPixmap::fromImage(symbolImage(QStringLiteral("minus.circle.fill"), 16, Qt::red))));
        else
            remove->setText(QStringLiteral("⊖")); // the button must never be blank
        remove->setStyleSheet(QStringLiteral("QPushButton { color: red; }"));
        // The path is copied into the handler, since the list it comes from ends with this
        // function.
        connect(remove, &QPushButton::clicked, this, [this, path] { removePath(path); });
        layout->addWidget(remove);
        m_pathRows->addWidget(row);
    }
}

// Brings visibility and gauge rows in line with three stored values. With the hub on and its
// gauges off, the monitoring section stays with its toggle, while the gauge rows, the footer and
// the refresh section go.
void SystemHubSettings::showGauges()
{
    const bool enabled = m_c.preferences->value(PreferenceKeys::systemHubEnabled);
    const bool gaugesShown = m_c.preferences->value(PreferenceKeys::systemHubShowGauges);
    for (QWidget *w : m_enabledOnly)
        setPartShown(w, enabled && (gaugesShown || !m_gaugesOnly.contains(w)));
    // Parts that are not in the first list sit inside a section that is, so they follow the gauge
    // toggle alone and disappear with their section when the hub is off.
    for (QWidget *w : m_gaugesOnly)
        if (!m_enabledOnly.contains(w))
            setPartShown(w, gaugesShown);
    const QStringList chosen = m_c.preferences->value(PreferenceKeys::systemHubEnabledGauges);
    for (GaugeToggle *gauge : m_gauges) {
        const bool selected = chosen.contains(gauge->objectName());
        // Once two gauges are chosen, the others are disabled and dimmed. A chosen one stays
        // enabled, or the user could not free a place.
        const bool blocked = !selected && chosen.size() > 1;
        // Without this, setChecked() would emit toggled and the handler would treat the redraw as
        // a user's choice and write to the store.
        const QSignalBlocker quiet(gauge);
        gauge->setChecked(selected);
        gauge->setEnabled(!blocked);
        gauge->setOpacity(blocked ? 0.4 : 1.0);
    }
}

// An exclusive group does not let its checked button be unchecked, so exclusiveness is lifted
// while the segments are set. A stored 2 checks only the middle one; a stored 3 checks none.
void SystemHubSettings::showRefresh()
{
    const double stored = m_c.preferences->value(PreferenceKeys::systemHubMonitorRefresh);
    // A stored interval that is none of the segments shows none chosen.
    m_refresh->setExclusive(false);
    for (int i = 0; i < 3; ++i)
        m_refresh->button(i)->setChecked(stored == kRefreshSeconds[i]);
    m_refresh->setExclusive(true);
}

void GaugeToggle::setOpacity(double opacity)
{
    // showGauges() sets each row again on every change; an equal value costs no repaint.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

void GaugeToggle::paintEvent(QPaintEvent *)
{
    // As the check box draws itself, at the row's opacity.
    QStylePainter p(this);
    p.setOpacity(m_opacity);
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_CheckBox, option);
}

// Looks up from the part to the page, leaving out the page itself, and then at everything inside
// the part. The part must not be null.
bool SystemHubSettings::wearsEffectNear(const QWidget *part) const
{
    for (const QWidget *w = part; w && w != this; w = w->parentWidget())
        if (w->graphicsEffect())
            return true;
    const QList<QWidget *> inside = part->findChildren<QWidget *>();
    return std::any_of(inside.begin(), inside.end(), [](const QWidget *w) { return w->graphicsEffect(); });
}

// A part at rest answers 0 or 1 by its own hidden flag, not by isVisible(), which would also be
// false for a part whose page is not on screen. A sliding part answers with the point its motion
// has reached between the share it started from and its goal.
double SystemHubSettings::shownShare(QWidget *part) const
{
    const auto slide = m_slides.constFind(part);
    if (slide == m_slides.cend())
        return part->isHidden() ? 0 : 1;
    return slide->motion->interpolate(slide->from, slide->in ? 1 : 0);
}

bool SystemHubSettings::isSliding() const
{
    return std::any_of(m_slides.cbegin(), m_slides.cend(), [](const Slide &s) { return s.motion->isRunning(); });
}

// Compares the request with where the part is heading, not with what is on screen, so a repeated
// request does not restart a slide. A reversed request turns the running slide around from its
// present point: a part 0.4 of the way in goes from 0.4 back to 0.
void SystemHubSettings::setPartShown(QWidget *part, bool shown)
{
    const auto running = m_slides.find(part);
    const bool wasShown = running != m_slides.end() ? running->in : !part->isHidden();
    if (shown == wasShown)
        return;
    // A page nobody sees changes at once.
    if (!isVisible()) {
        // endSlide() leaves the part as the old slide meant to, and removes the record that
        // running points to; the requested state is set after it.
        if (running != m_slides.end())
            endSlide(part);
        part->setVisible(shown);
        return;
    }
    // Read before the record is changed, since shownShare() works from the very fields that are
    // about to be overwritten.
    const double from = shownShare(part);
    if (running == m_slides.end()) {
        Slide slide;
        slide.motion = new TimedTransition(m_clock, slideDuration, this);
        // Its own height as laid out when all there: as it stands, or for a hidden part
        // what its width in the page gives (wrapped footers take fewer lines when wide).
        int height = part->height();
        if (part->isHidden()) {
            const QWidget *holder = part->parentWidget();
            const int width = holder && holder->layout() ? holder->layout()->contentsRect().width() : part->width();
            height = part->hasHeightForWidth() && width > 0 ? part->heightForWidth(width) : part->sizeHint().height();
        }
        // Measured only when a slide begins. A slide that is turned around keeps this height,
        // because the part's present height is already squeezed.
        slide.height = std::max(1, height);
        connect(slide.motion, &TimedTransition::frame, this, [this, part] { drawSlide(part); });
        connect(slide.motion, &TimedTransition::finished, this, [this, part] { endSlide(part); });
        connect(part, &QObject::destroyed, slide.motion, &QObject::deleteLater);
        // Squeezed below what its contents ask for while it slides; a section's own layout
        // would otherwise hold it open.
        if (QLayout *layout = part->layout())
            layout->setSizeConstraint(QLayout::SetNoConstraint);
        // Faded as it goes, unless an effect is already on it, inside it or around it (a
        // part still sliding): an effect within another paints wrongly. Such a part only
        // slides.
        if (!wearsEffectNear(part)) {
            // The part owns the effect once it is set. The name marks it as the slide's own, so
            // that drawSlide() and endSlide() leave an effect from elsewhere alone.
            auto *fade = new QGraphicsOpacityEffect(part);
            fade->setObjectName(QStringLiteral("slideFade"));
            part->setGraphicsEffect(fade);
        }
        m_slides.insert(part, slide);
    }
    // New and turned-around slides meet here. The record is looked up again, because inserting may
    // have moved the hash's contents and made the earlier iterator stale.
    Slide &slide = m_slides[part];
    slide.from = from;
    slide.in = shown;
    // A part has to be visible during a slide out as well; endSlide() hides it at the end.
    part->show();
    slide.motion->start();
}

void SystemHubSettings::drawSlide(QWidget *part)
{
    const auto slide = m_slides.constFind(part);
    if (slide == m_slides.cend())
        return;
    const double share = shownShare(part);
    // With a full height of 120, a share of 0.25 gives 30 pixels. A share of 0.004 rounds to 0 and
    // is held at 1.
    part->setFixedHeight(std::max(1, int(std::lround(share * slide->height))));
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(part->graphicsEffect());
        fade && fade->objectName() == QStringLiteral("slideFade"))
        fade->setOpacity(share);
}

void SystemHubSettings::endSlide(QWidget *part)
{
    const auto found = m_slides.find(part);
    if (found == m_slides.end())
        return;
    // Copied before the record is erased, as the motion and the goal are still needed below.
    const Slide slide = *found;
    m_slides.erase(found);
    // Back to its own sizes, without the fade: a part at rest costs nothing.
    slide.motion->deleteLater();
    // The motion's own finished signal can be what called this method, so its deletion is
    // deferred. Disconnecting keeps it from sending this page another frame or finish in the
    // meantime.
    slide.motion->disconnect(this);
    if (auto *fade = part->graphicsEffect(); fade && fade->objectName() == QStringLiteral("slideFade"))
        part->setGraphicsEffect(nullptr);
    // setFixedHeight() set both the minimum and the maximum, so both have to be released before
    // the layout can size the part again.
    part->setMinimumHeight(0);
    part->setMaximumHeight(QWIDGETSIZE_MAX);
    if (QLayout *layout = part->layout())
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    // Comes last, when the normal sizes are back: a part that slid out is hidden only now, and one
    // that slid in stays.
    part->setVisible(slide.in);
}
