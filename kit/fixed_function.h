// A callable held in a small buffer of its own: what an interrupt binding or
// a receive hook keeps. It takes the closures programs write (a `this` and a
// few references or small values) without touching a heap, so the same code
// serves a DOS program that has none. A closure that does not fit, or that
// needs a destructor, is refused when the program is compiled.
#pragma once
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace pc {

template <class Signature, std::size_t Capacity>
class FixedFunction;

template <class R, class... Args, std::size_t Capacity>
class FixedFunction<R(Args...), Capacity> {
public:
    FixedFunction() = default;
    FixedFunction(std::nullptr_t) {}

    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FixedFunction>>>
    FixedFunction(F&& f) {  // NOLINT: converts from any fitting closure, as a function pointer would
        using Stored = std::decay_t<F>;
        static_assert(sizeof(Stored) <= Capacity, "closure too large for this callable");
        static_assert(alignof(Stored) <= STORAGE_ALIGN, "closure over-aligned");
        static_assert(std::is_trivially_copyable_v<Stored> && std::is_trivially_destructible_v<Stored>,
                      "closure must be plain data (capture pointers, references and small values)");
        ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
        call_ = [](const void* s, Args... args) -> R {
            return (*static_cast<Stored*>(const_cast<void*>(s)))(std::forward<Args>(args)...);
        };
    }

    R operator()(Args... args) const { return call_(storage_, std::forward<Args>(args)...); }
    explicit operator bool() const { return call_ != nullptr; }

private:
    static constexpr std::size_t STORAGE_ALIGN = 8;
    using Caller = R (*)(const void*, Args...);
    alignas(STORAGE_ALIGN) unsigned char storage_[Capacity] = {};
    Caller call_ = nullptr;
};

}  // namespace pc
