#include "platform/PreviewWindow.h"

#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/ImageTools.h"
#include "platform/linux/ProgramModule.h"

namespace pelmora {
namespace {

const QString kPreviewModuleFile = QStringLiteral(PELMORA_QUICK_LOOK_MODULE);

struct LoadedPreviewModule {
    bool tried = false;
    PelmoraQuickLookWindow make = nullptr;
};

} // namespace

PreviewWindowFactory loadPreviewWindows(FileReads &fileReads, const QString &programFolder)
{
    auto module = std::make_shared<LoadedPreviewModule>();
    // HEIC, which the program itself writes, is read by the image tools (libheif); they load
    // when the first such picture is shown.
    auto tools = std::make_shared<const ImageToolkit>(loadImageToolkit(programFolder));
    // A picture of a slow file may take long to read: quitting does not wait for that.
    auto reads = std::make_shared<FileReadPool>(fileReads, 2);
    // PDF pages come from the renderer, a process of its own.
    const PdfDocumentRenderers pdfRenderers = pdfDocumentRenderers(pdfRendererProgram(programFolder));
    return [module, programFolder, tools, reads, pdfRenderers]() -> std::unique_ptr<PreviewWindow> {
        if (!std::exchange(module->tried, true)) {
            QString why;
            module->make = reinterpret_cast<PelmoraQuickLookWindow>(
                resolveProgramModule(programFolder, kPreviewModuleFile, PELMORA_QUICK_LOOK_WINDOW, &why));
            if (!module->make)
                diag::warning(QStringLiteral("No previews: the preview module cannot be loaded (%1)").arg(why),
                              QStringLiteral("QuickLook"));
        }
        std::unique_ptr<PreviewWindow> window(module->make ? module->make() : nullptr);
        if (window) {
            window->decodeOtherPicture = [tools](const QByteArray &data) {
                return tools->decodeHeic(data, nullptr).value_or(QImage());
            };
            window->startRead = [reads](std::function<void()> read) {
                reads->start([read = std::move(read)](const FileReadPool::Stop &) { read(); });
            };
            window->pdfRenderers = pdfRenderers;
        }
        return window;
    };
}

} // namespace pelmora
