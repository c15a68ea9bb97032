/*
 * Offers the share targets of a Linux desktop and carries a share out through the one picked.
 * Discovery asks the session bus whether the desktop portal can compose e-mail, then looks for
 * command-line tools on the PATH and builds one service object for each target it found. A service
 * is first asked whether it can take the items, then told to perform. It announces the start with
 * willShare and reports the outcome later, from the event loop, with shared or failed. Texts bound
 * for a tool are first written to private files, which the service keeps for as long as it exists.
 */
#include "platform/ShareServices.h"

#include "platform/Clipboard.h"
#include "platform/Diagnostics.h"
#include "platform/ErrnoText.h"
#include "platform/NativePath.h"
#include "platform/SingleInstance.h"
#include "platform/UniqueFd.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace pelmora {
namespace {

const QString kShareTag = QStringLiteral("Share");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kEmailInterface = QStringLiteral("org.freedesktop.portal.Email");

// The empty check is needed because std::all_of is true for an empty range: without it a service
// would claim it can share nothing at all.
bool allOf(const QVariantList &items, const std::function<bool(const QVariant &)> &test)
{
    return !items.isEmpty() && std::all_of(items.begin(), items.end(), test);
}

// Compares the stored type instead of asking whether the value converts: a QUrl in a QVariant
// converts to a string too, and would then be shared as a text.
bool isText(const QVariant &item)
{
    return item.typeId() == QMetaType::QString;
}

bool isFile(const QVariant &item)
{
    return item.typeId() == QMetaType::QUrl && item.toUrl().isLocalFile();
}

// A file URL passes this test as well, so code that treats files apart has to ask isFile first.
bool isUrl(const QVariant &item)
{
    return item.typeId() == QMetaType::QUrl && item.toUrl().isValid();
}

// A text written where only this user can read it, for a tool that takes files. Kept until
// the program ends: the tool may hand it on to a program that reads it much later.
class PrivateTexts {
public:
    // Deleting a QTemporaryFile also removes it from the disk. The paths that write() returned are
    // therefore good only while this object, and so the service that holds it, exists.
    ~PrivateTexts()
    {
        for (QTemporaryFile *file : std::as_const(m_files))
            delete file;
    }
    // Returns the path of a new file holding the text as UTF-8, or none after logging why. Each
    // call makes its own file, so two equal texts in one share still get two paths.
    std::optional<QString> write(const QString &text)
    {
        const auto folder = privateTemporaryFolder();
        if (!folder) {
            diag::failure(QStringLiteral("No private folder for a shared text: ") + folder.error(), kShareTag);
            return std::nullopt;
        }
        // The X's are replaced with characters that make the name unique, while the .txt suffix
        // stays, so that a receiving program can tell the type from the name. On a write error the
        // object is deleted at once, which takes the half-written file with it.
        auto *file = new QTemporaryFile(*folder + QStringLiteral("/shared-text-XXXXXX.txt"));
        // QTemporaryFile creates it owner-only.
        if (!file->open() || file->write(text.toUtf8()) < 0 || !file->flush()) {
            diag::failure(QStringLiteral("Cannot write a shared text: ") + file->errorString(), kShareTag);
            delete file;
            return std::nullopt;
        }
        // Closing gives the descriptor back but leaves the file in place; it goes only when the
        // object is deleted, hence the list.
        file->close();
        m_files.append(file);
        return file->fileName();
    }

private:
    QList<QTemporaryFile *> m_files;
};

QString couldNotShare(const QString &title)
{
    return QCoreApplication::translate("ShareService", "%1 could not share these items.")
        .arg(shareServiceDisplayName(title));
}

// A service that runs one command-line tool per share, with the items as files.
class ToolService : public ShareService {
public:
    using Arguments = std::function<QStringList(const QStringList &paths, const QList<QUrl> &links)>;
    // What the user reads when the tool ends with this status; empty: the general text.
    using Explanation = std::function<QString(int exitCode)>;

    // The function `arguments` turns the collected paths and links into the tool's command line.
    // With `takesLinks` false, canPerform refuses a share that holds a web link, so such a tool's
    // function may ignore its second parameter.
    ToolService(QString title, QString iconName, QString program, Arguments arguments, bool takesLinks,
                Explanation explain = {})
        : m_program(std::move(program))
        , m_title(std::move(title))
        , m_iconName(std::move(iconName))
        , m_arguments(std::move(arguments))
        , m_takesLinks(takesLinks)
        , m_explain(std::move(explain))
    {
    }

    QString title() const override { return m_title; }
    QIcon icon() const override { return QIcon::fromTheme(m_iconName); }
    bool canPerform(const QVariantList &items) const override
    {
        return allOf(items, [this](const QVariant &item) { return isText(item) || isFile(item) || (m_takesLinks && isUrl(item)); });
    }
    // Sorts the items into paths and links, then starts the tool once for all of them. A text "hi"
    // followed by a local picture gives two paths, the temporary file first, and no links.
    void perform(const QVariantList &items) override
    {
        QStringList paths;
        QList<QUrl> links;
        for (const QVariant &item : items) {
            if (isText(item)) {
                const std::optional<QString> path = m_texts.write(item.toString());
                if (!path) {
                    // The zero timer delays the signal until perform has returned, so a caller
                    // hears of this failure from the event loop, as it does of a tool's exit. With
                    // `this` as context, nothing is emitted if the service is gone by then. No
                    // willShare comes before it, as nothing was started.
                    QTimer::singleShot(0, this, [this] { emit failed(couldNotShare(m_title)); });
                    return;
                }
                paths.append(*path);
            } else if (isFile(item)) {
                // Has to stay ahead of the isUrl branch, which would take a local file too and
                // pass it on as a link.
                paths.append(pathOfFileUrl(item.toUrl()));
            } else if (isUrl(item)) {
                links.append(item.toUrl());
            }
        }
        run(m_arguments(paths, links));
    }

protected:
    // Starts the program and returns without waiting for it. Both handlers are connected and
    // willShare is emitted before the start, so that even an immediate failure is noticed and
    // comes after willShare.
    void run(const QStringList &arguments)
    {
        // The tool's output is its own business: kept from ours, said in one line if it fails.
        auto *process = new QProcess(this);
        process->setStandardOutputFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            // deleteLater, not delete: this runs inside a signal of the process object itself,
            // which must outlive the handler.
            process->deleteLater();
            if (status == QProcess::NormalExit && code == 0) {
                emit shared();
                return;
            }
            const QString ending = status == QProcess::NormalExit ? QStringLiteral("exit status %1").arg(code)
                                                                  : QStringLiteral("crashed");
            diag::childFailed(QFileInfo(m_program).fileName(), ending, process->readAllStandardError(), kShareTag);
            // The exit code means something only after a normal exit, so a crash skips the
            // explanation. An explanation that comes back empty, as for a status the service has
            // no words for, falls back to the general text.
            const QString explained = status == QProcess::NormalExit && m_explain ? m_explain(code) : QString();
            emit failed(explained.isEmpty() ? couldNotShare(m_title) : explained);
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // After a crash QProcess emits finished as well, and that handler reports it. Only a
            // failed start has no finished signal, so only that is handled here; without this
            // check a crash would be reported twice.
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            diag::failure(QStringLiteral("Cannot start %1: %2").arg(m_program, process->errorString()), kShareTag);
            emit failed(couldNotShare(m_title));
        });
        emit willShare();
        startProcess(*process, m_program, arguments);
    }

    QString m_program;

private:
    QString m_title;
    QString m_iconName;
    Arguments m_arguments;
    bool m_takesLinks;
    Explanation m_explain;
    PrivateTexts m_texts;
};

// KDE Connect shares one item per call, to a device it has to be told: the first reachable.
class KdeConnectService final : public ToolService {
public:
    // The empty Arguments function is never called, because this class overrides perform, its only
    // caller. The `true` lets web links through canPerform.
    explicit KdeConnectService(QString program)
        : ToolService(QStringLiteral("KDE Connect"), QStringLiteral("kdeconnect"), std::move(program), {}, true)
    {
    }
    // Works in two steps: the items are gathered in m_pending, then the tool is asked for its
    // reachable devices, and the share itself starts once that list has come. willShare is emitted
    // by run(), so a share that finds no device reports failed without it.
    void perform(const QVariantList &items) override
    {
        // The list outlives a call, so without this the items of the previous share would be sent
        // again.
        m_pending.clear();
        for (const QVariant &item : items) {
            if (isText(item)) {
                const std::optional<QString> path = m_texts.write(item.toString());
                if (path)
                    m_pending.append(*path);
            } else if (isFile(item)) {
                m_pending.append(pathOfFileUrl(item.toUrl()));
            } else {
                m_pending.append(QString::fromUtf8(item.toUrl().toEncoded()));
            }
        }
        auto *list = new QProcess(this);
        connect(list, &QProcess::finished, this, [this, list](int code, QProcess::ExitStatus status) {
            list->deleteLater();
            // One id per line is expected and only the first is used: "abc\ndef\n" gives "abc".
            // Trimming makes a line of mere blanks count as no device.
            const QString device = QString::fromUtf8(list->readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
            // An exit status of 0 is not enough: the tool may succeed and print nothing, which
            // leaves no device to name.
            if (status != QProcess::NormalExit || code != 0 || device.isEmpty()) {
                diag::failure(QStringLiteral("No KDE Connect device is reachable"), kShareTag);
                emit failed(QCoreApplication::translate("ShareService", "No paired device is reachable."));
                return;
            }
            QStringList arguments{QStringLiteral("--device"), device};
            for (const QString &item : std::as_const(m_pending))
                arguments << QStringLiteral("--share") << item;
            run(arguments);
        });
        connect(list, &QProcess::errorOccurred, this, [this, list](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                list->deleteLater();
                diag::failure(QStringLiteral("Cannot start %1: %2").arg(m_program, list->errorString()), kShareTag);
                emit failed(couldNotShare(title()));
            }
        });
        list->start(m_program, {QStringLiteral("--list-available"), QStringLiteral("--id-only")});
    }

private:
    // Bridges the time between perform and the answer with the device list, when the caller's
    // items are no longer at hand.
    QStringList m_pending;
    // Separate from the list of the same name in ToolService, which is private there.
    PrivateTexts m_texts;
};

// E-mail through the desktop portal: files go as open descriptors, texts and links as the body.
class PortalEmailService final : public ShareService {
public:
    explicit PortalEmailService(QDBusConnection bus) : m_bus(std::move(bus)) {}
    // QT_TRANSLATE_NOOP only marks the text for the translators: the title returned here is the
    // English one.
    QString title() const override { return QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "E-mail")); }
    QIcon icon() const override { return QIcon::fromTheme(QStringLiteral("mail-message-new")); }
    bool canPerform(const QVariantList &items) const override
    {
        // isUrl covers local files too, so texts, files and web links are all taken.
        return allOf(items, [](const QVariant &item) { return isText(item) || isUrl(item); });
    }
    // Splits the items into attachments and body lines, then sends a single asynchronous call. A
    // text, a link and a file give a body of two lines, text first, and one attachment.
    void perform(const QVariantList &items) override
    {
        QStringList body;
        QList<QDBusUnixFileDescriptor> attachments;
        for (const QVariant &item : items) {
            if (isFile(item)) {
                const QString path = pathOfFileUrl(item.toUrl());
                // O_CLOEXEC keeps the descriptor out of programs that happen to be started while
                // it is open.
                const UniqueFd fd(::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC));
                if (fd.get() < 0) {
                    // errno is turned into text before anything else runs, since a later call
                    // could overwrite it.
                    const QString why = errnoText(errno);
                    diag::failure(QStringLiteral("Cannot attach a file: ") + why, kShareTag);
                    diag::plain(QStringLiteral("Cannot attach ") + path, kShareTag);
                    continue;
                }
                // The descriptor object holds its own duplicate.
                attachments.append(QDBusUnixFileDescriptor(fd.get()));
            } else if (isText(item)) {
                body.append(item.toString());
            } else {
                body.append(QString::fromUtf8(item.toUrl().toEncoded()));
            }
        }
        // An option with nothing in it is left out of the map, so a share of files alone sends no
        // body.
        QVariantMap options;
        if (!body.isEmpty())
            options.insert(QStringLiteral("body"), body.join(u'\n'));
        if (!attachments.isEmpty())
            options.insert(QStringLiteral("attachment_fds"), QVariant::fromValue(attachments));
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kEmailInterface,
                                                           QStringLiteral("ComposeEmail"));
        call << QString() << options;
        emit willShare();
        // The watcher is a child of the service: if the service goes first, so does the watcher,
        // and no answer reaches a dead object.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
            answer->deleteLater();
            if (answer->isError()) {
                diag::failure(QStringLiteral("The portal cannot compose an e-mail: ") + answer->error().message(),
                              kShareTag);
                emit failed(couldNotShare(title()));
            } else {
                // The portal has answered without an error, which means it accepted the request;
                // whether the user then sends the mail is not known here.
                emit shared();
            }
        });
    }

private:
    QDBusConnection m_bus;
};

// Puts the items on the clipboard within perform itself; only the shared signal is delayed to the
// event loop, which keeps the order of signals the same as in the other services.
class ClipboardService final : public ShareService {
public:
    QString title() const override { return QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "Copy to Clipboard")); }
    QIcon icon() const override { return QIcon::fromTheme(QStringLiteral("edit-copy")); }
    bool canPerform(const QVariantList &items) const override
    {
        return allOf(items, [](const QVariant &item) { return isText(item) || isUrl(item); });
    }
    void perform(const QVariantList &items) override
    {
        emit willShare();
        // Files alone go as the shelf's Copy puts them, so that a file manager pastes the files.
        if (allOf(items, [](const QVariant &item) { return isUrl(item) && item.toUrl().isLocalFile(); })) {
            QStringList paths;
            for (const QVariant &item : items)
                paths.append(pathOfFileUrl(item.toUrl()));
            setClipboardFiles(paths);
            QTimer::singleShot(0, this, [this] { emit shared(); });
            return;
        }
        auto *data = new QMimeData;
        // A URL goes into both lists, a text only into the second. The text "note" and one file
        // give one URL and two texts, so a program that pastes plain text still gets everything,
        // in the order of the items.
        QList<QUrl> urls;
        QStringList texts;
        for (const QVariant &item : items) {
            if (isText(item)) {
                texts.append(item.toString());
            } else {
                urls.append(item.toUrl());
                texts.append(item.toUrl().isLocalFile() ? pathOfFileUrl(item.toUrl())
                                                        : QString::fromUtf8(item.toUrl().toEncoded()));
            }
        }
        // Without this check a share of texts alone would also offer an empty URI list.
        if (!urls.isEmpty())
            data->setUrls(urls);
        // A path in its bytes, as the URI list has it too.
        data->setData(QStringLiteral("text/plain"), plainTextOfPaths(texts));
        setClipboardMimeData(data);
        QTimer::singleShot(0, this, [this] { emit shared(); });
    }
};

class DesktopShareServices final : public ShareServices {
public:
    explicit DesktopShareServices(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // Calls `done` once, and in both branches after discover has returned, so a caller need not be
    // ready for it during the call.
    void discover(std::function<void(QList<std::shared_ptr<ShareService>>)> done) override
    {
        // The portal says whether it has Email through the interface's version property.
        QDBusMessage probe = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                            QStringLiteral("org.freedesktop.DBus.Properties"),
                                                            QStringLiteral("Get"));
        probe << kEmailInterface << QStringLiteral("version");
        // Without a session bus there is no portal to ask, but the command-line tools and the
        // clipboard can still be offered.
        if (!m_bus.isConnected()) {
            QTimer::singleShot(0, [this, done = std::move(done)] { done(found(false)); });
            return;
        }
        // Waits at most 2000 ms. A portal that is absent, lacks the interface or answers too late
        // gives an error, and all three count as having no e-mail.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(probe, 2000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, done = std::move(done)](QDBusPendingCallWatcher *answer) {
                             answer->deleteLater();
                             done(found(!answer->isError()));
                         });
    }

private:
    // Builds the list in a fixed order: e-mail, Bluetooth, KDE Connect, clipboard. Tools are
    // looked up anew at each call, so one installed in the meantime shows up at the next
    // discovery.
    QList<std::shared_ptr<ShareService>> found(bool portalEmail)
    {
        QList<std::shared_ptr<ShareService>> services;
        // xdg-email is only looked for when the portal cannot do it, so there is never more than
        // one E-mail entry.
        if (portalEmail) {
            services.append(std::make_shared<PortalEmailService>(m_bus));
        } else if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-email")); !tool.isEmpty()) {
            services.append(std::make_shared<ToolService>(
                QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "E-mail")), QStringLiteral("mail-message-new"), tool,
                [](const QStringList &paths, const QList<QUrl> &) {
                    // Paths a and b give: --utf8 --attach a --attach b. A shared text is therefore
                    // an attachment here, while the portal service puts it in the body.
                    QStringList arguments{QStringLiteral("--utf8")};
                    for (const QString &path : paths)
                        arguments << QStringLiteral("--attach") << path;
                    return arguments;
                },
                false, [](int exitCode) {
                    // xdg-email's status 3: no mail program to hand the message to.
                    return exitCode == 3 ? QCoreApplication::translate(
                                               "ShareService", "No e-mail program is set up on this computer.")
                                         : QString();
                }));
        }
        if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("bluetooth-sendto")); !tool.isEmpty())
            services.append(std::make_shared<ToolService>(
                QStringLiteral(QT_TRANSLATE_NOOP("ShareService", "Bluetooth")), QStringLiteral("bluetooth"), tool,
                [](const QStringList &paths, const QList<QUrl> &) { return paths; },
                false));
        if (const QString tool = QStandardPaths::findExecutable(QStringLiteral("kdeconnect-cli")); !tool.isEmpty())
            services.append(std::make_shared<KdeConnectService>(tool));
        // Needs no tool and no bus, so the list is never empty.
        services.append(std::make_shared<ClipboardService>());
        return services;
    }

    // A QDBusConnection is a handle: the copy given to the e-mail service uses the same
    // connection.
    QDBusConnection m_bus;
};

} // namespace

std::unique_ptr<ShareServices> makeDesktopShareServices(QDBusConnection sessionBus)
{
    return std::make_unique<DesktopShareServices>(std::move(sessionBus));
}

} // namespace pelmora
