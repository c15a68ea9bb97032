#pragma once

#include "hub/FileSearchManager.h"
#include "settings/SettingsCollaborators.h"
#include "shelf/sharing/QuickShareService.h"

// The settings' views of services that live on floors below them.

// The shelf's quick-share service as the Shelf pane lists it.
class QuickShareProvidersOfShelf : public QuickShareProviders {
public:
    explicit QuickShareProvidersOfShelf(QuickShareService &service) : m_service(service)
    {
        connect(&service, &QuickShareService::availableProvidersChanged, this,
                &QuickShareProviders::availableProvidersChanged);
    }
    QList<QuickShareProvider> availableProviders() const override { return m_service.availableProviders(); }
    void discoverProviders() override { m_service.discoverProviders(); }

private:
    QuickShareService &m_service;
};

// The hub's file search as the hub's settings page drives it.
class FileSearchScopesOfHub : public FileSearchScopes {
public:
    explicit FileSearchScopesOfHub(FileSearchManager &search) : m_search(search) {}
    void updateSearchScopes() override { m_search.updateSearchScopes(); }
    void clear() override { m_search.clear(); }

private:
    FileSearchManager &m_search;
};
