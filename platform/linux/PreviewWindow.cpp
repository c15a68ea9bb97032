#include "platform/PreviewWindow.h"

#include "platform/Diagnostics.h"
#include "platform/linux/ProgramModule.h"

namespace pelmora {
namespace {

const QString kPreviewModuleFile = QStringLiteral(PELMORA_QUICK_LOOK_MODULE);

struct LoadedPreviewModule {
    bool tried = false;
    PelmoraQuickLookWindow make = nullptr;
};

} // namespace

PreviewWindowFactory loadPreviewWindows(const QString &programFolder)
{
    auto module = std::make_shared<LoadedPreviewModule>();
    return [module, programFolder]() -> std::unique_ptr<PreviewWindow> {
        if (!std::exchange(module->tried, true)) {
            QString why;
            module->make = reinterpret_cast<PelmoraQuickLookWindow>(
                resolveProgramModule(programFolder, kPreviewModuleFile, PELMORA_QUICK_LOOK_WINDOW, &why));
            if (!module->make)
                diag::warning(QStringLiteral("No previews: the preview module cannot be loaded (%1)").arg(why),
                              QStringLiteral("QuickLook"));
        }
        return std::unique_ptr<PreviewWindow>(module->make ? module->make() : nullptr);
    };
}

} // namespace pelmora
