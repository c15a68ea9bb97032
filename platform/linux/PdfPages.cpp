#include "platform/PdfPages.h"

#include "platform/AddressSanitizer.h"
#include "platform/Diagnostics.h"
#include "platform/UniqueFd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelmora {
namespace {

const QString kPdfTag = QStringLiteral("PDF");
constexpr char kRendererName[] = "pelmora-pdf-renderer";
using SteadyClock = std::chrono::steady_clock;

// Each kind of failure is said once a run: a shelf of broken PDFs asks again at every showing.
struct PdfSaid {
    std::once_flag missing, crashed, overran, refused;
};

// A renderer under way: its process, the reading end of its output and, when it serves
// requests, the socket they go to.
struct RendererProcess {
    pid_t pid = -1;
    UniqueFd output{-1};
    UniqueFd requests{-1};
};

// Starts `argv` with `input` as its standard input, `output` as its standard output and, when
// given, `requests` as descriptor 3, its address space limited to `space` bytes. vfork: the
// program may be large, and a copy of its page tables would cost more than the renderer's own
// start; so everything the child does before its exec is a plain system call, and nothing of
// C++ lives across the vfork.
__attribute__((noinline)) pid_t spawnRenderer(const char *const *argv, int input, int output, int requests,
                                              int devNull, rlim_t space)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::vfork();
    if (pid != 0)
        return pid;
    // Ended with the thread that waits for it, should the program go first.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        ::_exit(127);
    if (requests >= 0 && ::dup2(requests, 3) < 0)
        ::_exit(127);
    // Its library's complaints are no lines of the program's.
    if (devNull >= 0)
        ::dup2(devNull, STDERR_FILENO);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef PELMORA_ADDRESS_SANITIZER
    // The sanitizer reserves terabytes of address space: a limit would stop it at start.
    const rlimit limit{space, space};
    ::setrlimit(RLIMIT_AS, &limit);
#else
    (void)space;
#endif
    ::execv(argv[0], const_cast<char *const *>(argv));
    ::_exit(127);
}

// Starts the renderer with `arguments` on `fd`.
std::optional<RendererProcess> startRenderer(const QByteArray &program, int fd, const QList<QByteArray> &arguments,
                                             bool serving, const PdfRendererLimits &limits)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd readEnd(pipeEnds[0]);
    UniqueFd writeEnd(pipeEnds[1]);
    // A socket, not a pipe: a write to a renderer that died fails instead of raising SIGPIPE.
    int sockets[2] = {-1, -1};
    if (serving && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return std::nullopt;
    UniqueFd ours(sockets[0]);
    UniqueFd theirs(sockets[1]);
    const char *argv[8] = {program.constData()};
    for (int i = 0; i < arguments.size() && i < 6; ++i)
        argv[i + 1] = arguments[i].constData();
    const UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t pid = spawnRenderer(argv, fd, writeEnd.get(), theirs.get(), devNull.get(), rlim_t(limits.addressSpace));
    if (pid < 0)
        return std::nullopt;
    return RendererProcess{pid, std::move(readEnd), std::move(ours)};
}

enum class RendererEnding { answered, failed, crashed, overran, refused, stopped };

// Reads one whole reply for `bound` by `deadline`; a stop (when `stop` is given) or a
// reply larger than the bound allows ends the reading.
RendererEnding readRendererReply(int output, QSize bound, SteadyClock::time_point deadline, const std::atomic<bool> *stop, QByteArray *reply)
{
    qint64 wanted = pdfreply::kHeaderSize;
    reply->clear();
    while (reply->size() < wanted) {
        if (stop && *stop)
            return RendererEnding::stopped;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return RendererEnding::overran;
        // Short turns, so that a stop is seen soon.
        pollfd ready{output, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::min<qint64>(left.count(), 100)));
        if (polled < 0 && errno != EINTR)
            return RendererEnding::failed;
        if (polled <= 0)
            continue;
        const qsizetype had = reply->size();
        reply->resize(wanted);
        const ssize_t n = ::read(output, reply->data() + had, size_t(wanted - had));
        reply->resize(had + std::max<ssize_t>(n, 0));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return RendererEnding::failed; // ended before its answer
        if (wanted == pdfreply::kHeaderSize && reply->size() == wanted) {
            const std::optional<qint64> size = pdfreply::replySize(*reply, bound);
            if (!size)
                return RendererEnding::refused;
            wanted = *size;
        }
    }
    return RendererEnding::answered;
}

// Waits for the renderer's end, ending it first unless it closed its output (`failed`): then
// it ends on its own, within `deadline`, and says how (a crash, or nothing to draw).
RendererEnding reapRenderer(pid_t pid, RendererEnding ending, SteadyClock::time_point deadline)
{
    int status = 0;
    if (ending == RendererEnding::failed) {
        for (;;) {
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            if (reaped == pid)
                break;
            if (reaped < 0 && errno != EINTR)
                return RendererEnding::failed;
            if (SteadyClock::now() >= deadline) {
                ending = RendererEnding::overran;
                break;
            }
            ::usleep(2000);
        }
        if (ending == RendererEnding::failed) {
            if (WIFSIGNALED(status))
                return RendererEnding::crashed;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RendererEnding::answered : RendererEnding::failed;
        }
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ending;
}

void sayRendererEnding(PdfSaid &said, RendererEnding ending, const PdfRendererLimits &limits)
{
    switch (ending) {
    case RendererEnding::crashed:
        std::call_once(said.crashed, [] {
            diag::warning(QStringLiteral("The PDF renderer crashed: the PDF shows its icon"), kPdfTag);
        });
        break;
    case RendererEnding::overran:
        std::call_once(said.overran, [&] {
            diag::warning(QStringLiteral("The PDF renderer ran past %1 ms and was ended: the PDF shows its icon")
                              .arg(limits.time.count()),
                          kPdfTag);
        });
        break;
    case RendererEnding::refused:
        std::call_once(said.refused, [] {
            diag::warning(QStringLiteral("The PDF renderer answered what is no page and was ended"), kPdfTag);
        });
        break;
    case RendererEnding::answered:
    case RendererEnding::failed:
    case RendererEnding::stopped: break;
    }
}

bool readablePdf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestReadablePdf;
}

QList<QByteArray> rendererPageArguments(int page, QSize bound)
{
    return {QByteArray::number(page), QByteArray::number(bound.width()), QByteArray::number(bound.height())};
}

// One document's renderer, serving page after page until it fails or goes.
class KeptRenderer final : public PdfDocumentRenderer {
public:
    KeptRenderer(QByteArray program, UniqueFd file, PdfRendererLimits limits, std::shared_ptr<PdfSaid> said)
        : m_program(std::move(program)), m_file(std::move(file)), m_limits(limits), m_said(std::move(said))
    {
    }
    ~KeptRenderer() override
    {
        if (!m_renderer)
            return;
        // Whoever lets it go last (the GUI thread, perhaps) does not wait for it to be reaped.
        const pid_t pid = m_renderer->pid;
        ::kill(pid, SIGKILL);
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

    PdfPage page(int index, QSize bound, const std::atomic<bool> &stop) override
    {
        if (stop || index < 0 || bound.isEmpty())
            return {};
        std::lock_guard lock(m_lock);
        if (!m_renderer) {
            m_renderer = startRenderer(m_program, m_file.get(), {QByteArrayLiteral("--serve")}, true, m_limits);
            if (!m_renderer)
                return {};
        }
        const QByteArray request = rendererPageArguments(index, bound).join(' ') + '\n';
        RendererEnding ending = ::send(m_renderer->requests.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL)
                == request.size()
            ? RendererEnding::answered
            : RendererEnding::failed;
        QByteArray reply;
        const auto deadline = SteadyClock::now() + m_limits.time;
        if (ending == RendererEnding::answered)
            ending = readRendererReply(m_renderer->output.get(), bound, deadline, nullptr, &reply);
        if (ending != RendererEnding::answered) {
            ending = reapRenderer(m_renderer->pid, ending, deadline);
            m_renderer.reset();
            sayRendererEnding(*m_said, ending, m_limits);
            return {};
        }
        return pdfreply::decode(reply, bound).value_or(PdfPage{});
    }

private:
    const QByteArray m_program;
    const UniqueFd m_file;
    const PdfRendererLimits m_limits;
    const std::shared_ptr<PdfSaid> m_said;
    std::mutex m_lock;
    std::optional<RendererProcess> m_renderer;
};

} // namespace

QString pdfRendererProgram(const QString &programFolder)
{
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  programFolder}) {
        const QFileInfo renderer(folder + QLatin1Char('/') + QLatin1String(kRendererName));
        if (renderer.isFile() && renderer.isExecutable())
            return renderer.absoluteFilePath();
    }
    return {};
}

PdfPageRenderer pdfPageRenderer(const QString &program, PdfRendererLimits limits)
{
    auto said = std::make_shared<PdfSaid>();
    const QByteArray programPath = QFile::encodeName(program);
    return [said, programPath, limits](int fd, int page, QSize bound, const std::atomic<bool> &stop) -> PdfPage {
        if (!readablePdf(fd) || bound.isEmpty() || page < 0 || stop)
            return {};
        if (programPath.isEmpty()) {
            std::call_once(said->missing, [] {
                diag::warning(QStringLiteral("No PDF pages: the PDF renderer is missing"), kPdfTag);
            });
            return {};
        }
        std::optional<RendererProcess> renderer = startRenderer(programPath, fd, rendererPageArguments(page, bound), false, limits);
        if (!renderer)
            return {};
        QByteArray reply;
        const auto deadline = SteadyClock::now() + limits.time;
        // Once its answer is whole, what it does after is of no interest: it is ended.
        const RendererEnding ending = reapRenderer(renderer->pid,
                                   readRendererReply(renderer->output.get(), bound, deadline, &stop, &reply), deadline);
        if (ending != RendererEnding::answered) {
            if (!stop)
                sayRendererEnding(*said, ending, limits);
            return {};
        }
        return pdfreply::decode(reply, bound).value_or(PdfPage{});
    };
}

PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder)
{
    const PdfPageRenderer pages = pdfPageRenderer(pdfRendererProgram(programFolder));
    return [pages](int fd, QSize bound, const std::atomic<bool> &stop) { return pages(fd, 0, bound, stop).image; };
}

PdfDocumentRenderers pdfDocumentRenderers(const QString &program, PdfRendererLimits limits)
{
    auto said = std::make_shared<PdfSaid>();
    const QByteArray programPath = QFile::encodeName(program);
    return [said, programPath, limits](int fd) -> std::shared_ptr<PdfDocumentRenderer> {
        if (!readablePdf(fd))
            return nullptr;
        if (programPath.isEmpty()) {
            std::call_once(said->missing, [] {
                diag::warning(QStringLiteral("No PDF pages: the PDF renderer is missing"), kPdfTag);
            });
            return nullptr;
        }
        UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
        if (own.get() < 0)
            return nullptr;
        return std::make_shared<KeptRenderer>(programPath, std::move(own), limits, said);
    };
}

} // namespace pelmora
