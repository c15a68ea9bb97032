/*
 * Keeps stored values and registered defaults as two JSON objects under one lock, and hands only
 * the stored ones to the backend, always as a whole. A setter edits under the lock, releases it
 * and calls changed(), which queues a save and announces the name. m_savePending joins the two
 * halves: a change sets it, flush() clears it, and changes made in between share one write.
 */
#include "platform/PreferenceStore.h"

#include "platform/Diagnostics.h"

#include <QJsonArray>
#include <QThread>

namespace pelmora {
PreferenceStore::PreferenceStore(std::unique_ptr<PreferenceBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    const PreferenceBackend::LoadResult loaded = m_backend->load();
    switch (loaded.status) {
    case PreferenceBackend::LoadStatus::Loaded:
        m_values = loaded.values;
        break;
    case PreferenceBackend::LoadStatus::Missing:
        break;
    // Writing stays allowed here: the old bytes have been moved away, so a save cannot overwrite
    // them.
    case PreferenceBackend::LoadStatus::SetAside:
        diag::warning(QStringLiteral("Preferences could not be parsed and were kept as %1; starting from the defaults")
                          .arg(loaded.detail));
        break;
    case PreferenceBackend::LoadStatus::Unreadable:
        // Nothing clears this again, so every later flush() returns before it reaches the backend.
        m_writesBlocked = true;
        diag::warning(QStringLiteral("Preferences at %1 could not be read (%2); changes stay in memory for this run")
                          .arg(m_backend->location(), loaded.detail));
        break;
    }
}

PreferenceStore::~PreferenceStore()
{
    // A save still queued on the event loop is dropped with the object, so what waits is written
    // here.
    flush();
}

std::optional<QJsonValue> PreferenceStore::storedValue(const QString &name) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

void PreferenceStore::setStoredValue(const QString &name, const QJsonValue &value)
{
    {
        QWriteLocker lock(&m_lock);
        const auto it = m_values.constFind(name);
        // An equal value ends here with no save and no signal, so an observer that sets the same
        // value again does not set itself off.
        if (it != m_values.constEnd() && it.value() == value)
            return;
        m_values.insert(name, value);
    }
    // Called after the lock is released: on the store's thread the observers run inside this call,
    // and reading a preference takes the lock again.
    changed(name);
}

void PreferenceStore::removeStoredValue(const QString &name)
{
    {
        QWriteLocker lock(&m_lock);
        if (!m_values.contains(name))
            return;
        m_values.remove(name);
    }
    changed(name);
}

std::optional<QJsonValue> PreferenceStore::registeredDefault(const QString &name) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_defaults.constFind(name);
    if (it == m_defaults.constEnd())
        return std::nullopt;
    return it.value();
}

void PreferenceStore::registerDefaultValue(const QString &name, const QJsonValue &value)
{
    QWriteLocker lock(&m_lock);
    m_defaults.insert(name, value);
}

QJsonObject PreferenceStore::registeredDefaults() const
{
    QReadLocker lock(&m_lock);
    return m_defaults;
}

// The count takes effect in flush(), when a change is waiting to be written; registering it
// changes no value by itself.
void PreferenceStore::keepStoredElements(const QString &name, qsizetype count)
{
    QWriteLocker lock(&m_lock);
    m_keptElements.insert(name, count);
}

void PreferenceStore::setDefaultHook(const QString &name, std::function<QJsonValue()> hook)
{
    QWriteLocker lock(&m_lock);
    m_hooks.insert(name, std::move(hook));
}

QJsonValue PreferenceStore::computeDefault(const QString &name, const QJsonValue &fallback) const
{
    std::function<QJsonValue()> hook;
    {
        QReadLocker lock(&m_lock);
        hook = m_hooks.value(name);
    }
    // The hook runs unlocked: it may read other preferences.
    const QJsonValue computed = hook ? hook() : fallback;
    // Two threads may both have run the hook by now. The lookup is repeated under the write lock,
    // so the first to insert wins and the other returns that same value.
    QWriteLocker lock(&m_lock);
    // Worked out once: the first value stays the default for the rest of the process.
    const auto it = m_defaults.constFind(name);
    if (it != m_defaults.constEnd())
        return it.value();
    m_defaults.insert(name, computed);
    return computed;
}

void PreferenceStore::changed(const QString &name)
{
    if (QThread::currentThread() == thread()) {
        scheduleSave();
        emit valueChanged(name);
        return;
    }
    scheduleSave();
    QMetaObject::invokeMethod(this, [this, name] { emit valueChanged(name); }, Qt::QueuedConnection);
}

void PreferenceStore::scheduleSave()
{
    // exchange() returns the old flag, so only the change that turns it from false to true queues
    // a call: three changes in one turn make one save.
    if (m_savePending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, &PreferenceStore::scheduledSave, Qt::QueuedConnection);
}

void PreferenceStore::scheduledSave()
{
    // While saves are held the flag stays set and later changes queue nothing more, which is why
    // holdSaves(false) has to flush.
    if (!m_savesHeld)
        flush();
}

void PreferenceStore::holdSaves(bool hold)
{
    m_savesHeld = hold;
    if (!hold)
        flush(); // writes only when something waits
}

void PreferenceStore::flush()
{
    // The flag is cleared before the snapshot is taken, so a change that lands during the write
    // sets it again and queues another save.
    if (!m_savePending.exchange(false) || m_writesBlocked)
        return;
    QJsonObject snapshot;
    {
        QWriteLocker lock(&m_lock);
        // What no reader looks at goes, from memory as from the file: readers see no change.
        for (auto kept = m_keptElements.cbegin(); kept != m_keptElements.cend(); ++kept) {
            const auto it = m_values.constFind(kept.key());
            // Only an array longer than its count is cut: with a count of 1024, a list of 1500
            // keeps elements 0 to 1023.
            if (it == m_values.constEnd() || !it.value().isArray() || it.value().toArray().size() <= kept.value())
                continue;
            const QJsonArray stored = it.value().toArray();
            QJsonArray first;
            for (qsizetype i = 0; i < kept.value(); ++i)
                first.append(stored.at(i));
            m_values.insert(kept.key(), first);
        }
        // The copy lets the backend write without the lock, so readers and setters do not wait for
        // it.
        snapshot = m_values;
    }
    ++m_saveCount;
    if (auto saved = m_backend->save(snapshot); !saved)
        diag::failure(QStringLiteral("Could not save preferences to %1: %2. The changes hold until the program "
                                     "quits; the file keeps what it had, and the next change tries again.")
                          .arg(m_backend->location(), saved.error()));
}

} // namespace pelmora
