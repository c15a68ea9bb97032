#pragma once

namespace pelmora {

// The process instance of a class, as the composition root registered it: `X::shared()`
// hands it out, `X::setShared()` registers it (or none). An instance clears the
// registration when it is destroyed, so shared() never hands out a dead object. The
// composition root owns the instances; tests build their own and register them or not.
//
//     class ThumbnailService : public QObject, public pelmora::SharedInstance<ThumbnailService> { ... };
template<class T>
class SharedInstance {
public:
    static T *shared() { return s_instance ? static_cast<T *>(s_instance) : nullptr; }
    static void setShared(T *instance) { s_instance = instance; }

protected:
    SharedInstance() = default;
    ~SharedInstance()
    {
        if (s_instance == this)
            s_instance = nullptr;
    }
    SharedInstance(const SharedInstance &) = delete;
    SharedInstance &operator=(const SharedInstance &) = delete;

private:
    static inline SharedInstance *s_instance = nullptr;
};

} // namespace pelmora
