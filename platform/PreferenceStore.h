#pragma once

#include "platform/PreferenceCodec.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <expected>
#include <functional>
#include <type_traits>
#include <memory>

namespace pelmora {

template<class T>
inline constexpr bool isPreferenceList = false;
template<>
inline constexpr bool isPreferenceList<QStringList> = true;
template<RawStringEnum E>
inline constexpr bool isPreferenceList<QList<E>> = true;

// One typed preference: its stored name, its value type, its default and, for a number the
// user sets with a control, the range that control offers; for a list, how much of it is read.
template<class T>
class StoredPreference {
public:
    using Value = T;
    enum DefaultKind { Fixed, ComputedOnFirstUse };
    struct Range {
        T minimum;
        T maximum;
    };
    // A stored list reads as at most `maximumCount` of its elements (with `distinct`, a repeat
    // is passed over), looked for among the first `scannedElements` it holds. The file is the
    // user's to edit, and a list of millions would stall every reader of it; the elements past
    // those scanned are dropped when the file is next written.
    struct ListBounds {
        qsizetype maximumCount;
        bool distinct = false;
    };
    static constexpr qsizetype scannedElements = 1024;

    StoredPreference(QString name, T defaultValue, DefaultKind kind = Fixed)
        : m_name(std::move(name)), m_default(std::move(defaultValue)), m_kind(kind)
    {
    }
    // A stored number outside the range reads as the nearest end of it: the file is the user's
    // to edit, and a width of a billion would have the island allocate gigabytes.
    StoredPreference(QString name, T defaultValue, Range range)
        requires std::is_arithmetic_v<T>
        : m_name(std::move(name)), m_default(std::move(defaultValue)), m_kind(Fixed), m_range(range)
    {
    }

    const QString &name() const { return m_name; }
    const T &defaultValue() const { return m_default; }
    // The default of a computed key is worked out by a hook of the store the first time
    // the key is read; defaultValue() is the fallback when no hook is installed.
    bool hasComputedDefault() const { return m_kind == ComputedOnFirstUse; }
    StoredPreference(QString name, T defaultValue, ListBounds bounds)
        requires isPreferenceList<T>
        : m_name(std::move(name)), m_default(std::move(defaultValue)), m_kind(Fixed), m_listBounds(bounds)
    {
    }

    const std::optional<Range> &range() const { return m_range; }
    const std::optional<ListBounds> &listBounds() const { return m_listBounds; }

    // The stored object read as this key's value: within the range or the list's bounds;
    // nothing when it is not of the key's kind.
    std::optional<T> read(const QJsonValue &stored) const
    {
        if constexpr (isPreferenceList<T>) {
            if (m_listBounds && stored.isArray())
                return PreferenceCodec<T>::decode(withinBounds(stored.toArray()));
        }
        return PreferenceCodec<T>::decode(withinRange(stored));
    }

    // The stored object as this key reads it: a number of the key's kind brought within the
    // range (before it is converted, so that 1e12 in a whole-number key reads as its maximum);
    // anything else, NaN and a fraction for a whole-number key among it, as it is, for the
    // codec to refuse.
    QJsonValue withinRange(const QJsonValue &stored) const
    {
        if constexpr (std::is_arithmetic_v<T>) {
            if (!m_range || !stored.isDouble())
                return stored;
            const double number = stored.toDouble();
            if (std::isnan(number) || (std::is_integral_v<T> && number != std::floor(number)))
                return stored;
            return std::clamp(number, double(m_range->minimum), double(m_range->maximum));
        }
        return stored;
    }

private:
    // The stored elements that the bounds let through, each as it is stored.
    QJsonValue withinBounds(const QJsonArray &stored) const
        requires isPreferenceList<T>
    {
        QJsonArray kept;
        T seen;
        const qsizetype scanned = std::min(stored.size(), scannedElements);
        for (qsizetype i = 0; i < scanned && kept.size() < m_listBounds->maximumCount; ++i) {
            const QJsonValue element = stored.at(i);
            const std::optional<T> one = PreferenceCodec<T>::decode(QJsonArray{element});
            if (!one || one->isEmpty()) {
                // A list of texts holds texts only: anything else reads as no list.
                if constexpr (std::is_same_v<T, QStringList>)
                    return QJsonValue(QJsonValue::Undefined);
                continue;
            }
            if (m_listBounds->distinct && seen.contains(one->first()))
                continue;
            seen.append(one->first());
            kept.append(element);
        }
        return kept;
    }

    QString m_name;
    T m_default;
    DefaultKind m_kind;
    std::optional<Range> m_range;
    std::optional<ListBounds> m_listBounds;
};

// Where the store's one JSON object is kept.
class PreferenceBackend {
public:
    enum class LoadStatus {
        Loaded,     // the object was read
        Missing,    // nothing stored yet
        SetAside,   // the stored bytes could not be parsed and were moved aside
        Unreadable, // the stored bytes could not be read or moved aside: never overwrite them
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::Missing;
        QJsonObject values;
        QString detail;
    };

    virtual ~PreferenceBackend() = default;
    virtual LoadResult load() = 0;
    // Replaces the stored object atomically, or says why it could not: then what was
    // stored before stays as it was.
    virtual std::expected<void, QString> save(const QJsonObject &values) = 0;
    virtual QString location() const = 0;
};

// The typed preference store. Values live in memory and are read from there, safely
// from any thread; every change is written back to the backend once per turn of the
// event loop. Registered defaults are held in memory only and never written.
class PreferenceStore : public QObject {
    Q_OBJECT
public:
    explicit PreferenceStore(std::unique_ptr<PreferenceBackend> backend, QObject *parent = nullptr);
    ~PreferenceStore() override;

    // --- typed access -------------------------------------------------------
    template<class T>
    T value(const StoredPreference<T> &key) const
    {
        if (auto stored = storedValue(key.name()))
            if (auto decoded = key.read(*stored))
                return *decoded;
        return defaultFor(key);
    }

    template<class T>
    void setValue(const StoredPreference<T> &key, const std::type_identity_t<T> &value)
    {
        if (auto encoded = PreferenceCodec<T>::encode(value))
            setStoredValue(key.name(), *encoded);
        else
            removeStoredValue(key.name());
    }

    template<class T>
    void remove(const StoredPreference<T> &key)
    {
        removeStoredValue(key.name());
    }

    // Puts the key's default in the registration domain. Optional keys whose default is
    // none register nothing; computed defaults register on first read.
    template<class T>
    void registerDefault(const StoredPreference<T> &key)
    {
        if constexpr (isPreferenceList<T>) {
            if (key.listBounds())
                keepStoredElements(key.name(), StoredPreference<T>::scannedElements);
        }
        if (key.hasComputedDefault())
            return;
        if (auto encoded = PreferenceCodec<T>::encode(key.defaultValue()))
            registerDefaultValue(key.name(), *encoded);
    }

    // Calls `handler(value)` after every change of the key's stored object, for as long
    // as `context` lives; with `fireNow` also once at once with the current value.
    template<class T, class F>
    QMetaObject::Connection observe(const StoredPreference<T> &key, const QObject *context, F handler,
                                    bool fireNow = true)
    {
        const StoredPreference<T> *k = &key; // keys are process-wide constants
        auto connection = connect(this, &PreferenceStore::valueChanged, context,
                                  [this, k, handler](const QString &name) {
                                      if (name == k->name())
                                          handler(value(*k));
                                  });
        if (fireNow)
            handler(value(key));
        return connection;
    }

    // --- untyped access -----------------------------------------------------
    std::optional<QJsonValue> storedValue(const QString &name) const;
    void setStoredValue(const QString &name, const QJsonValue &value);
    void removeStoredValue(const QString &name);
    std::optional<QJsonValue> registeredDefault(const QString &name) const;
    void registerDefaultValue(const QString &name, const QJsonValue &value);
    QJsonObject registeredDefaults() const;

    // A list stored under `name` is written back with its first `count` elements only: no
    // reader looks further, and a file grown to millions would be written whole on every change.
    void keepStoredElements(const QString &name, qsizetype count);

    // The hook that works out a computed default (for example the quick-share provider).
    void setDefaultHook(const QString &name, std::function<QJsonValue()> hook);

    // Writes pending changes now (also done when the store is destroyed).
    void flush();
    // While held, changes wait in memory instead of being written on the next turn (start-up
    // holds them until the island has been painted); letting go writes what waits.
    void holdSaves(bool hold);
    // How many times the backend was asked to save; for tests and benchmarks.
    int saveCount() const { return m_saveCount; }
    // False after a load that must not be overwritten during this run.
    bool writesAllowed() const { return !m_writesBlocked; }

signals:
    // The stored object under `name` changed. Emitted on the store's thread.
    void valueChanged(const QString &name);

private:
    template<class T>
    T defaultFor(const StoredPreference<T> &key) const
    {
        if (auto registered = registeredDefault(key.name()))
            if (auto decoded = PreferenceCodec<T>::decode(*registered))
                return *decoded;
        if (key.hasComputedDefault()) {
            const QJsonValue computed = computeDefault(key.name(), *PreferenceCodec<T>::encode(key.defaultValue()));
            if (auto decoded = PreferenceCodec<T>::decode(computed))
                return *decoded;
        }
        return key.defaultValue();
    }
    QJsonValue computeDefault(const QString &name, const QJsonValue &fallback) const;
    void changed(const QString &name);
    void scheduleSave();
    void scheduledSave();

    std::unique_ptr<PreferenceBackend> m_backend;
    mutable QReadWriteLock m_lock;
    QJsonObject m_values;
    mutable QJsonObject m_defaults; // computed defaults register on first read
    QHash<QString, std::function<QJsonValue()>> m_hooks;
    QHash<QString, qsizetype> m_keptElements;
    std::atomic<bool> m_savePending{false};
    bool m_writesBlocked = false;
    bool m_savesHeld = false;
    int m_saveCount = 0;
};

} // namespace pelmora
