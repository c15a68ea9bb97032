#include "platform/PdfPages.h"

#include "platform/Diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>
#include <mutex>

namespace pelmora {
namespace {

const QString kModuleFile = QStringLiteral(PELMORA_PDF_PAGES_MODULE);

struct LoadedModule {
    std::once_flag once;
    PelmoraPdfFirstPage firstPage = nullptr;
};

PelmoraPdfFirstPage load(const QString &programFolder)
{
    // Installed copies keep the module in libexec; the build tree puts it beside the program.
    QString path;
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  QDir::cleanPath(programFolder)}) {
        if (QFileInfo(folder + QLatin1Char('/') + kModuleFile).isFile()) {
            path = folder + QLatin1Char('/') + kModuleFile;
            break;
        }
    }
    PelmoraPdfFirstPage firstPage = nullptr;
    QString why;
    if (path.isEmpty()) {
        why = QStringLiteral("%1 is not installed").arg(kModuleFile);
    } else {
        // Never unloaded: Qt PDF keeps its library state for the life of the process.
        QLibrary module(path);
        if (!module.load())
            why = module.errorString();
        else if (!(firstPage = reinterpret_cast<PelmoraPdfFirstPage>(module.resolve(PELMORA_PDF_FIRST_PAGE))))
            why = QStringLiteral("%1 has no %2").arg(path, QLatin1String(PELMORA_PDF_FIRST_PAGE));
    }
    if (!firstPage)
        diag::warning(QStringLiteral("No PDF pages: the PDF module cannot be loaded (%1)").arg(why), QStringLiteral("PDF"));
    return firstPage;
}

} // namespace

PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder)
{
    auto module = std::make_shared<LoadedModule>();
    return [module, programFolder](const QString &path, QSize bound) -> QImage {
        std::call_once(module->once, [&] { module->firstPage = load(programFolder); });
        QImage image;
        if (module->firstPage && !bound.isEmpty())
            module->firstPage(path.toUtf8().constData(), bound.width(), bound.height(), &image);
        return image;
    };
}

} // namespace pelmora
