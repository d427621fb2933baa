#pragma once

#include <QtGlobal>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

// What the picture's file held besides its pixels, kept with the picture and handed back to whatever
// saves it: a value of the picture files' own (PictureFile), which the document holds, copies into its
// history and gives back without ever looking into it. Copies share the value.
class KeptFile {
public:
    KeptFile() = default;
    template <class T>
        requires(std::is_class_v<T> && !std::is_same_v<T, KeptFile>)
    KeptFile(T value) {
        if constexpr (requires { value.heldBytes(); }) m_bytes = value.heldBytes();
        m_value = std::make_shared<const T>(std::move(value));
        m_type = &typeid(T);
    }

    // The value kept, where it is a T; null where none is, or another kind of value.
    template <class T>
    const T* as() const {
        return m_type && *m_type == typeid(T) ? static_cast<const T*>(m_value.get()) : nullptr;
    }

    // The memory the value holds that is worth counting (a 16-bit picture's own pixels), as the value
    // says with a heldBytes() of its own: what the history counts besides the picture.
    qsizetype bytes() const { return m_bytes; }

private:
    std::shared_ptr<const void> m_value;
    const std::type_info* m_type = nullptr;
    qsizetype m_bytes = 0;
};
