#include "platform/PdfPages.h"

#include "platform/Diagnostics.h"
#include "platform/linux/ProgramModule.h"


#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace pelmora {
namespace {

const QString kPdfPagesModuleFile = QStringLiteral(PELMORA_PDF_PAGES_MODULE);

struct LoadedPdfPages {
    std::once_flag once;
    PelmoraPdfFirstPage firstPage = nullptr;
};

PelmoraPdfFirstPage load(const QString &programFolder)
{
    QString why;
    const auto firstPage = reinterpret_cast<PelmoraPdfFirstPage>(
        resolveProgramModule(programFolder, kPdfPagesModuleFile, PELMORA_PDF_FIRST_PAGE, &why));
    if (!firstPage)
        diag::warning(QStringLiteral("No PDF pages: the PDF module cannot be loaded (%1)").arg(why), QStringLiteral("PDF"));
    return firstPage;
}

} // namespace

PdfFirstPageRenderer loadPdfFirstPageRenderer(const QString &programFolder)
{
    auto module = std::make_shared<LoadedPdfPages>();
    return [module, programFolder](int fd, QSize bound, const std::atomic<bool> &stop) -> QImage {
        QImage image;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestReadablePdf)
            return image;
        std::call_once(module->once, [&] { module->firstPage = load(programFolder); });
        if (module->firstPage && !bound.isEmpty() && !stop)
            module->firstPage(fd, bound.width(), bound.height(), &stop, &image);
        return image;
    };
}

} // namespace pelmora
