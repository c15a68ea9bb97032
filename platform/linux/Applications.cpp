#include "platform/Applications.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "platform/linux/ProgramModule.h"


namespace pelmora {
namespace {

const QString kApplicationsModuleFile = QStringLiteral(PELMORA_GIO_APPLICATIONS_MODULE);

// Forwards to the module's catalogue, loaded on first use.
class ModuleApplications final : public Applications {
public:
    explicit ModuleApplications(QString programFolder) : m_programFolder(std::move(programFolder)) {}

    QList<DesktopApplication> applicationsForType(const QString &type) override
    {
        return catalogue() ? m_catalogue->applicationsForType(type) : QList<DesktopApplication>();
    }
    QList<DesktopApplication> recommendedForType(const QString &type) override
    {
        return catalogue() ? m_catalogue->recommendedForType(type) : QList<DesktopApplication>();
    }
    std::optional<DesktopApplication> defaultForType(const QString &type) override
    {
        return catalogue() ? m_catalogue->defaultForType(type) : std::nullopt;
    }
    QList<DesktopApplication> allApplications() override
    {
        return catalogue() ? m_catalogue->allApplications() : QList<DesktopApplication>();
    }
    std::optional<DesktopApplication> application(const QString &id) override
    {
        return catalogue() ? m_catalogue->application(id) : std::nullopt;
    }
    std::expected<void, QString> launch(const QString &id, const QList<QUrl> &urls) override
    {
        if (!catalogue())
            return std::unexpected(QStringLiteral("the applications module is missing"));
        return m_catalogue->launch(id, urls);
    }
    std::expected<void, QString> setDefaultForType(const QString &id, const QString &type) override
    {
        if (!catalogue())
            return std::unexpected(QStringLiteral("the applications module is missing"));
        return m_catalogue->setDefaultForType(id, type);
    }

    void setChangedCallback(std::function<void()> changed) override
    {
        if (catalogue())
            m_catalogue->setChangedCallback(std::move(changed));
    }

private:
    Applications *catalogue()
    {
        if (!m_tried) {
            m_tried = true;
            QString why;
            const auto make = reinterpret_cast<PelmoraGioApplications>(
                resolveProgramModule(m_programFolder, kApplicationsModuleFile, PELMORA_GIO_APPLICATIONS, &why));
            if (make)
                m_catalogue.reset(make());
            else
                diag::warning(QStringLiteral("No applications: the applications module cannot be loaded (%1)").arg(why),
                              QStringLiteral("Apps"));
        }
        return m_catalogue.get();
    }

    QString m_programFolder;
    bool m_tried = false;
    std::unique_ptr<Applications> m_catalogue;
};

} // namespace

std::unique_ptr<Applications> loadDesktopApplications(const QString &programFolder)
{
    return std::make_unique<ModuleApplications>(programFolder);
}

QString contentTypeOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
    return mimeTypeOfFile(pathOfFileUrl(url)).name();
}

} // namespace pelmora
