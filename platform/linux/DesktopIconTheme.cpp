#include "platform/IconTheme.h"

#include "platform/Diagnostics.h"
#include "platform/linux/DesktopIconTheme.h"
#include "platform/linux/X11Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <optional>

namespace pelmora {
namespace {

const QString kIconsTag = QStringLiteral("Icons");

bool isInstalled(const QString &theme, const QStringList &searchPaths)
{
    if (theme.isEmpty() || theme.contains(u'/'))
        return false;
    for (const QString &folder : searchPaths)
        if (QFileInfo::exists(folder + u'/' + theme + QStringLiteral("/index.theme")))
            return true;
    return false;
}

// A reader of the settings blob, in the byte order it says it has.
class Reader {
public:
    Reader(QByteArrayView data, bool bigEndian) : m_data(data), m_bigEndian(bigEndian) {}
    bool skip(qsizetype n)
    {
        if (n < 0 || m_data.size() - m_at < n)
            return false;
        m_at += n;
        return true;
    }
    std::optional<quint32> card32()
    {
        if (m_data.size() - m_at < 4)
            return std::nullopt;
        const uchar *p = reinterpret_cast<const uchar *>(m_data.data() + m_at);
        m_at += 4;
        return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    std::optional<quint16> card16()
    {
        if (m_data.size() - m_at < 2)
            return std::nullopt;
        const uchar *p = reinterpret_cast<const uchar *>(m_data.data() + m_at);
        m_at += 2;
        return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    std::optional<QByteArrayView> bytes(qsizetype n)
    {
        if (n < 0 || m_data.size() - m_at < n)
            return std::nullopt;
        const QByteArrayView view = m_data.sliced(m_at, n);
        m_at += n;
        return view;
    }
    // Strings are padded to a multiple of four bytes.
    bool pad(qsizetype n) { return skip((4 - n % 4) % 4); }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
    bool m_bigEndian;
};

QString readXSettingsIconTheme()
{
    // The toolkit's connection when there is one; the other platforms have no XSETTINGS.
    xcb_connection_t *c = x11::qtConnection();
    if (!c)
        return {};
    // The settings manager of the first screen: the island's desktop has one.
    const char *const names[] = {"_XSETTINGS_S0", "_XSETTINGS_SETTINGS"};
    const QList<xcb_atom_t> atoms = x11::internAtoms(c, names, false, x11::OnError::drop);
    if (atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE)
        return {};
    const auto owner = x11::take(c, xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atoms[0]),
                                 x11::OnError::drop);
    if (!owner || owner->owner == XCB_NONE)
        return {};
    // A settings blob is small: a megabyte is more than any daemon writes.
    const auto property = x11::take(c, xcb_get_property_reply,
                                    xcb_get_property(c, 0, owner->owner, atoms[1], atoms[1], 0, 1 << 18),
                                    x11::OnError::drop);
    if (!property || property->format != 8)
        return {};
    const QByteArrayView blob(static_cast<const char *>(xcb_get_property_value(property.get())),
                              xcb_get_property_value_length(property.get()));
    return xsettingsString(blob, "Net/IconThemeName").value_or(QString());
}

// Asked only when neither the toolkit nor XSETTINGS named a theme. GSettings is read by its
// command-line tool in a child: loaded here, GIO (and the settings back end it brings) would
// stay mapped for the life of the island, since GLib's types cannot be unloaded.
QProcess *startGSettingsRead(QObject *parent)
{
    auto *gsettings = new QProcess(parent);
    gsettings->setStandardInputFile(QProcess::nullDevice());
    gsettings->setStandardErrorFile(QProcess::nullDevice());
    gsettings->start(QStringLiteral("gsettings"),
                     {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("icon-theme")});
    return gsettings;
}

// What the finished read says; empty when the tool, schema or key is missing.
QString gsettingsAnswer(QProcess &gsettings)
{
    if (gsettings.exitStatus() != QProcess::NormalExit || gsettings.exitCode() != 0)
        return {};
    return gsettingsString(QString::fromUtf8(gsettings.readAllStandardOutput())).value_or(QString());
}

QString readGSettingsIconTheme()
{
    const std::unique_ptr<QProcess> gsettings(startGSettingsRead(nullptr));
    if (!gsettings->waitForFinished(5000)) {
        gsettings->kill();
        gsettings->waitForFinished();
        return {};
    }
    return gsettingsAnswer(*gsettings);
}

void warnNoThemeInstalled()
{
    diag::warning(QStringLiteral("No icon theme is installed; files show plain cards"), kIconsTag);
}

// Sets `theme`, with the first complete theme that is not it as the fallback for the icons
// it lacks (before hicolor).
void setTheme(const QString &theme, const QStringList &searchPaths)
{
    if (theme != QIcon::themeName())
        QIcon::setThemeName(theme);
    for (const QString &common : {QStringLiteral("Adwaita"), QStringLiteral("breeze")}) {
        if (common != theme && isInstalled(common, searchPaths)) {
            QIcon::setFallbackThemeName(common);
            break;
        }
    }
}

} // namespace

std::optional<QString> gsettingsString(const QString &printed)
{
    // A string as GVariant's text form prints it: in single quotes (double quotes when it
    // holds a single quote), with backslash escapes.
    const QString text = printed.trimmed();
    if (text.size() < 2 || !(text.startsWith(u'\'') || text.startsWith(u'"')) || text.back() != text.front())
        return std::nullopt;
    QString value;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() - 1)
            ++i;
        value += text[i];
    }
    return value;
}

std::optional<QString> xsettingsString(QByteArrayView blob, QByteArrayView name)
{
    if (blob.size() < 12)
        return std::nullopt;
    Reader read(blob, blob[0] != 0);
    read.skip(4); // byte order and padding
    const std::optional<quint32> serial = read.card32();
    const std::optional<quint32> count = read.card32();
    if (!serial || !count)
        return std::nullopt;
    for (quint32 i = 0; i < *count; ++i) {
        const std::optional<QByteArrayView> type = read.bytes(1);
        if (!type || !read.skip(1))
            return std::nullopt;
        const std::optional<quint16> nameLength = read.card16();
        if (!nameLength)
            return std::nullopt;
        const std::optional<QByteArrayView> settingName = read.bytes(*nameLength);
        if (!settingName || !read.pad(*nameLength) || !read.card32()) // the last-change serial
            return std::nullopt;
        switch ((*type)[0]) {
        case 0: // integer
            if (!read.card32())
                return std::nullopt;
            break;
        case 1: { // string
            const std::optional<quint32> length = read.card32();
            if (!length)
                return std::nullopt;
            const std::optional<QByteArrayView> value = read.bytes(qsizetype(*length));
            if (!value || !read.pad(qsizetype(*length)))
                return std::nullopt;
            if (*settingName == name)
                return QString::fromUtf8(*value);
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!read.skip(8))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString chooseIconTheme(const IconThemeSources &sources)
{
    const QString platform = sources.platformTheme;
    if (!platform.isEmpty() && platform != QStringLiteral("hicolor") && isInstalled(platform, sources.searchPaths))
        return platform;
    for (const QString &named : {sources.xsettings, sources.gsettings})
        if (isInstalled(named, sources.searchPaths))
            return named;
    for (const QString &common : {QStringLiteral("Adwaita"), QStringLiteral("breeze")})
        if (isInstalled(common, sources.searchPaths))
            return common;
    return {};
}

namespace {

// Asks GSettings in a child that answers while the program goes on: the theme it names takes
// over from `theme` (chosen from `sources` without it) when the answer comes.
void askGSettingsNow(const IconThemeSources &sources, const QString &theme)
{
    QProcess *child = startGSettingsRead(qApp);
    QObject::connect(child, &QProcess::finished, child, [child, sources, theme] {
        child->deleteLater();
        IconThemeSources answered = sources;
        answered.gsettings = gsettingsAnswer(*child);
        const QString chosen = chooseIconTheme(answered);
        if (chosen.isEmpty()) {
            warnNoThemeInstalled();
            return;
        }
        if (chosen == theme)
            return;
        setTheme(chosen, answered.searchPaths);
        diag::plain(QStringLiteral("Icon theme %1, as GSettings names it").arg(chosen), kIconsTag);
    });
    // A tool that cannot be started answers nothing; one that hangs is not waited for.
    QObject::connect(child, &QProcess::errorOccurred, child, [child, theme](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        child->deleteLater();
        if (theme.isEmpty())
            warnNoThemeInstalled();
    });
    QTimer::singleShot(5000, child, [child] { child->kill(); });
}

} // namespace

QString followDesktopIconTheme(const AskLater &later)
{
    IconThemeSources sources;
    sources.platformTheme = QIcon::themeName();
    sources.searchPaths = QIcon::themeSearchPaths();
    const bool platformChose = !sources.platformTheme.isEmpty() && sources.platformTheme != QStringLiteral("hicolor")
                               && isInstalled(sources.platformTheme, sources.searchPaths);
    bool askGSettings = false;
    if (!platformChose) {
        sources.xsettings = readXSettingsIconTheme();
        askGSettings = !isInstalled(sources.xsettings, sources.searchPaths);
    }
    const bool askLater = askGSettings && later;
    if (askGSettings && !askLater)
        sources.gsettings = readGSettingsIconTheme();
    const QString theme = chooseIconTheme(sources);
    if (theme.isEmpty() && !askLater) {
        warnNoThemeInstalled();
        return {};
    }
    if (!theme.isEmpty())
        setTheme(theme, sources.searchPaths);
    if (askLater) {
        // The child answers while the program goes on; what it names takes over then.
        later([sources, theme] { askGSettingsNow(sources, theme); });
    }
    return theme;
}

} // namespace pelmora
