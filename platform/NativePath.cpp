#include "platform/NativePath.h"

#include "platform/AddressSanitizer.h"
#include "platform/RegularFile.h"
#include "platform/Utf8Json.h"

#include <QByteArrayList>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes); // the decoder works only when its result is taken
    return !utf8.hasError();
}

} // namespace

bool hasEscapedBytes(const QString &path)
{
    for (const QChar c : path)
        if (isEscape(c.unicode()))
            return true;
    return false;
}

QByteArray nativePath(const QString &path)
{
    if (!hasEscapedBytes(path))
        return QFile::encodeName(path);
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype run = 0; // start of the plain text not yet converted
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        if (!isEscape(unit))
            continue;
        // A lone low surrogate: a high one before it would make it a character's half.
        if (i > 0 && path.at(i - 1).isHighSurrogate())
            continue;
        bytes += QStringView(path).sliced(run, i - run).toUtf8();
        bytes += char(unit - kEscapeBase);
        run = i + 1;
    }
    bytes += QStringView(path).sliced(run).toUtf8();
    return bytes;
}

QString pathFromNative(const QByteArray &bytes)
{
    if (isValidUtf8(bytes))
        return QFile::decodeName(bytes);
    QString path;
    path.reserve(bytes.size());
    const std::string_view all(bytes.constData(), size_t(bytes.size()));
    size_t i = 0;
    while (i < all.size()) {
        size_t run = i;
        for (size_t length = 0; run < all.size() && (length = utf8SequenceLength(all.substr(run))) > 0;)
            run += length;
        path += QString::fromUtf8(all.data() + i, qsizetype(run - i));
        if (run < all.size()) {
            path += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(all[run])));
            ++run;
        }
        i = run;
    }
    return path;
}

QString displayablePath(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path;
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (isEscape(shown.at(i).unicode()) && !(i > 0 && shown.at(i - 1).isHighSurrogate()))
            shown[i] = QChar::ReplacementCharacter;
    return shown;
}

QUrl fileUrl(const QString &path)
{
    if (!hasEscapedBytes(path))
        return QUrl::fromLocalFile(path);
    // Percent-encoded, the stray bytes stay as they are: QUrl keeps an encoding that is not
    // UTF-8 untouched.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + nativePath(path).toPercentEncoding("/"));
}

QString pathOfFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (isValidUtf8(bytes) || !url.host().isEmpty())
        return url.toLocalFile();
    return pathFromNative(bytes);
}

QByteArray plainTextOfPaths(const QStringList &paths)
{
    QByteArrayList lines;
    lines.reserve(paths.size());
    for (const QString &path : paths)
        lines.append(nativePath(path));
    return lines.join('\n');
}

QMimeType mimeTypeOfFile(const QString &path)
{
    const QMimeDatabase types;
    if (!hasEscapedBytes(path))
        return types.mimeTypeForFile(path);
    // Qt's own look would reach a file of another name: the kind and the contents are read here.
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return types.mimeTypeForName(S_ISDIR(st.st_mode)    ? QStringLiteral("inode/directory")
                                     : S_ISFIFO(st.st_mode) ? QStringLiteral("inode/fifo")
                                     : S_ISCHR(st.st_mode)  ? QStringLiteral("inode/chardevice")
                                     : S_ISBLK(st.st_mode)  ? QStringLiteral("inode/blockdevice")
                                                            : QStringLiteral("inode/socket"));
    }
    QFile contents;
    const auto fd = openRegularFile(path);
    if (fd)
        contents.open(fd->get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    // Unreadable: by its name alone, as Qt judges a file it cannot open.
    return types.mimeTypeForFileNameAndData(path, &contents);
}

namespace {

// What the child runs, prepared before the fork: the child may only call exec.
struct PreparedExec {
    QByteArray program;
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    std::vector<char *> envp; // empty: the parent's environment
};

// Runs in the child. Qt starts it with vfork semantics: until the exec it shares our memory
// and runs on the stack of the thread that started it. Under AddressSanitizer the frames that
// called this have marked their guard zones on that stack, and an exec that succeeds returns
// to none of them to clear the marks: left there, they would make a later call of ours whose
// buffer lies on that stack look like an overflow. So they are cleared last, here, where
// nothing instrumented runs between the clearing and the exec.
#ifdef PELMORA_ADDRESS_SANITIZER
__attribute__((noinline, no_sanitize_address))
#endif
void execPrepared(const PreparedExec &exec)
{
    const char *const program = exec.program.constData();
    char *const *const argv = exec.argv.data();
    char *const *const envp = exec.envp.empty() ? environ : exec.envp.data();
#ifdef PELMORA_ADDRESS_SANITIZER
    __asan_handle_no_return();
#endif
    ::execve(program, argv, envp);
}

} // namespace

void startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    const bool escaped = hasEscapedBytes(program)
                         || std::any_of(arguments.begin(), arguments.end(), &hasEscapedBytes);
    const QString resolved = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (!escaped || resolved.isEmpty()) {
        // A program that is not there fails to start before any argument is looked at.
        process.start(program, arguments);
        return;
    }
    auto exec = std::make_shared<PreparedExec>();
    exec->program = nativePath(resolved);
    exec->storage.reserve(arguments.size());
    for (const QString &argument : arguments)
        exec->storage.push_back(nativePath(argument));
    const std::vector<QByteArray>::size_type argumentCount = exec->storage.size();
    const QStringList environment = process.processEnvironment().toStringList();
    for (const QString &variable : environment)
        exec->storage.push_back(QFile::encodeName(variable));
    exec->argv.push_back(exec->program.data());
    for (std::size_t i = 0; i < argumentCount; ++i)
        exec->argv.push_back(exec->storage[i].data());
    exec->argv.push_back(nullptr);
    if (!environment.isEmpty()) {
        for (std::size_t i = argumentCount; i < exec->storage.size(); ++i)
            exec->envp.push_back(exec->storage[i].data());
        exec->envp.push_back(nullptr);
    }
    // QProcess forks, sets up the child's channels and folder, then runs this in the child:
    // the program starts here with the bytes. Only when this exec fails does QProcess's own
    // run, of the same program and without arguments, so that it fails alike and says so, and
    // never opens a file of another name.
    process.setChildProcessModifier([exec] { execPrepared(*exec); });
    process.start(resolved, {});
    process.setChildProcessModifier({});
}

} // namespace pelmora
