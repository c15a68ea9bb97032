/*
 * Builds a toolkit of four image functions whose code lives in a module, loaded at the first use
 * of one of them. The four closures share one loader, and each has it load before looking at its
 * own function pointer. When the module cannot be had, each fails in its own way: a mask answer
 * with an error, a null image, or no value with the reason in an optional string.
 */
#include "platform/ImageTools.h"

#include "platform/Diagnostics.h"
#include "platform/linux/ProgramModule.h"

#include <memory>
#include <mutex>

namespace pelmora {
namespace {

const QString kImageToolsModuleFile = QStringLiteral(PELMORA_IMAGE_TOOLS_MODULE);

// After `load` either all four pointers are set, or all are null and `why` says what failed.
struct LoadedImageTools {
    std::once_flag once;
    QString programFolder;
    QString why;
    PelmoraImageForeground foreground = nullptr;
    PelmoraImageScale scale = nullptr;
    PelmoraImageEncodeHeic heic = nullptr;
    PelmoraImageDecodeHeic readHeic = nullptr;

    void load()
    {
        // Calls from several threads at first use wait here until the pointers are settled. A
        // failed load counts as done and is not tried again.
        std::call_once(once, [this] {
            QString failure;
            foreground = reinterpret_cast<PelmoraImageForeground>(
                resolveProgramModule(programFolder, kImageToolsModuleFile, PELMORA_IMAGE_FOREGROUND, &failure));
            // When the first function cannot be had, the others are not looked up, so `failure`
            // keeps the reason of that first attempt.
            if (foreground) {
                scale = reinterpret_cast<PelmoraImageScale>(
                    resolveProgramModule(programFolder, kImageToolsModuleFile, PELMORA_IMAGE_SCALE, &failure));
                heic = reinterpret_cast<PelmoraImageEncodeHeic>(
                    resolveProgramModule(programFolder, kImageToolsModuleFile, PELMORA_IMAGE_HEIC, &failure));
                readHeic = reinterpret_cast<PelmoraImageDecodeHeic>(resolveProgramModule(
                    programFolder, kImageToolsModuleFile, PELMORA_IMAGE_DECODE_HEIC, &failure));
            }
            // A module with only some of the functions counts as none, and the pointers already
            // found are dropped.
            if (!foreground || !scale || !heic || !readHeic) {
                foreground = nullptr;
                scale = nullptr;
                heic = nullptr;
                readHeic = nullptr;
                why = QStringLiteral("the image tools module cannot be loaded (%1)").arg(failure);
                diag::warning(QStringLiteral("No image tools: %1").arg(why), QStringLiteral("Images"));
            }
        });
    }
};

} // namespace

ImageToolkit loadImageToolkit(const QString &programFolder)
{
    // Each closure holds a share, so the loader lives as long as the last copy of any of them.
    auto module = std::make_shared<LoadedImageTools>();
    module->programFolder = programFolder;
    ImageToolkit toolkit;
    toolkit.foregroundMask = [module](const QImage &image) {
        module->load();
        ForegroundMask answer;
        if (!module->foreground) {
            answer.error = module->why;
            return answer;
        }
        // The module writes the mask and the error text straight into the answer. Its return code
        // sets only the status, and any code besides 0 and 1 is a failure.
        switch (module->foreground(&image, &answer.mask, &answer.error)) {
        case 0: answer.status = ForegroundMask::Status::found; break;
        case 1: answer.status = ForegroundMask::Status::noForeground; break;
        default: answer.status = ForegroundMask::Status::failed; break;
        }
        return answer;
    };
    toolkit.scaleLanczos = [module](const QImage &image, QSize size) {
        module->load();
        QImage scaled;
        // A size with a side below 1, such as 0 by 20, never reaches the module. The caller gets
        // the same null image for each failure.
        if (!module->scale || size.isEmpty() || !module->scale(&image, size.width(), size.height(), &scaled))
            return QImage();
        return scaled;
    };
    toolkit.encodeHeic = [module](const QImage &image, int quality, QString *error) -> std::optional<QByteArray> {
        module->load();
        QByteArray data;
        QString why;
        if (!module->heic) {
            why = module->why;
        } else if (module->heic(&image, quality, &data, &why)) {
            return data;
        }
        // Written only on failure, with the load's reason or the module's own; on success the
        // caller's string stays untouched.
        if (error)
            *error = why;
        return std::nullopt;
    };
    toolkit.decodeHeic = [module](const QByteArray &data, QString *error) -> std::optional<QImage> {
        module->load();
        QImage image;
        QString why;
        if (!module->readHeic) {
            why = module->why;
        } else if (module->readHeic(&data, &image, &why)) {
            return image;
        }
        // The caller may pass null when it does not want the reason.
        if (error)
            *error = why;
        return std::nullopt;
    };
    return toolkit;
}

} // namespace pelmora
