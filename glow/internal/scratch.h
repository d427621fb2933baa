#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace mdlTavik::detail {

// Working memory for one stamp: on the stack when small, as most glows are, else on the heap.
template <class T, std::size_t kLocal = 1024>
class Scratch {
public:
    explicit Scratch(std::size_t count) {
        if (count > kLocal) {
            m_heap.reset(new T[count]);
            m_data = m_heap.get();
        }
    }
    T* data() { return m_data; }
    const T* data() const { return m_data; }

private:
    std::array<T, kLocal> m_local;
    std::unique_ptr<T[]> m_heap;
    T* m_data = m_local.data();
};

}  // namespace mdlTavik::detail
