// An execution context of its own for one machine's program code, on the
// calling OS thread. Switching costs a few nanoseconds.
#pragma once
#include <functional>
#include <memory>

namespace pc {

class Fiber {
public:
    explicit Fiber(std::function<void()> body, size_t stack_size = 0);
    ~Fiber();  // unwinds a suspended body
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // From outside: run the body until it suspends or ends.
    void resume();
    // From inside the body: hand control back to whoever resumed it.
    void suspend();
    bool finished() const;
    bool inside() const;  // true while the body is running

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc
