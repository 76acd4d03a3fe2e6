#include "platform/fiber.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#if defined(GV_SANITIZE_ADDRESS)
#include <sanitizer/common_interface_defs.h>
#define GV_ASAN_SWITCH 1
#endif

namespace ctx = boost::context;

namespace pc {

namespace {
// Thrown from suspend() when a suspended fiber is destroyed, so that its stack
// unwinds through the same annotated switches as any other resume.
struct FiberUnwind {};
}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    ctx::fiber inner;   // the suspended body, while outside
    ctx::fiber outer;   // whoever resumed the body, while inside
    bool started = false;
    bool done = false;
    bool running = false;
    bool unwinding = false;
    size_t stack_size;
    // Code on the stack may keep thread-local addresses across a switch, so
    // the body only ever runs on the thread that first resumed it (unwinding
    // it when it is destroyed excepted).
    std::thread::id thread;
#if GV_ASAN_SWITCH
    void* fake_stack = nullptr;
    const void* outer_bottom = nullptr;
    size_t outer_size = 0;
    const void* inner_bottom = nullptr;
    size_t inner_size = 0;
#endif
};

Fiber::Fiber(std::function<void()> body, size_t stack_size) : impl_(std::make_unique<Impl>()) {
    impl_->body = std::move(body);
    impl_->stack_size = stack_size ? stack_size : size_t(2) << 20;
#if GV_ASAN_SWITCH
    impl_->stack_size *= 4;
#endif
    Impl* im = impl_.get();
    // A guard page below the stack turns an overflow into a clean crash.
    struct RecordingStack {
        ctx::protected_fixedsize_stack alloc;
        Impl* im;
        ctx::stack_context allocate() {
            ctx::stack_context sc = alloc.allocate();
#if GV_ASAN_SWITCH
            im->inner_bottom = static_cast<char*>(sc.sp) - sc.size;
            im->inner_size = sc.size;
#endif
            return sc;
        }
        void deallocate(ctx::stack_context& sc) { alloc.deallocate(sc); }
    };
    RecordingStack salloc{ctx::protected_fixedsize_stack(im->stack_size), im};
    im->inner = ctx::fiber(std::allocator_arg, salloc, [im](ctx::fiber&& caller) {
#if GV_ASAN_SWITCH
        __sanitizer_finish_switch_fiber(nullptr, &im->outer_bottom, &im->outer_size);
#endif
        im->outer = std::move(caller);
        try {
            im->body();
        } catch (const FiberUnwind&) {
        } catch (const ctx::detail::forced_unwind&) {
            im->done = true;
            im->running = false;
            throw;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fatal: exception escaped a machine: %s\n", e.what());
            std::abort();
        }
        im->done = true;
        im->running = false;
#if GV_ASAN_SWITCH
        __sanitizer_start_switch_fiber(nullptr, im->outer_bottom, im->outer_size);
#endif
        return std::move(im->outer);
    });
}

Fiber::~Fiber() {
    Impl* im = impl_.get();
    if (im->started && !im->done && !im->running) {
        im->unwinding = true;
        resume();
    }
}

void Fiber::resume() {
    Impl* im = impl_.get();
    if (im->done || im->running) return;
    if (!im->started) {
        im->thread = std::this_thread::get_id();
    } else if (!im->unwinding && im->thread != std::this_thread::get_id()) {
        std::fprintf(stderr, "fatal: a machine's code resumed on another thread than it runs on\n");
        std::abort();
    }
    im->running = true;
    im->started = true;
#if GV_ASAN_SWITCH
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, im->inner_bottom, im->inner_size);
#endif
    im->inner = std::move(im->inner).resume();
#if GV_ASAN_SWITCH
    __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
    im->running = false;
}

void Fiber::suspend() {
    Impl* im = impl_.get();
    im->running = false;
#if GV_ASAN_SWITCH
    void* fake = nullptr;
    __sanitizer_start_switch_fiber(&fake, im->outer_bottom, im->outer_size);
#endif
    im->outer = std::move(im->outer).resume();
#if GV_ASAN_SWITCH
    __sanitizer_finish_switch_fiber(fake, &im->outer_bottom, &im->outer_size);
#endif
    im->running = true;
    if (im->unwinding) throw FiberUnwind{};
}

bool Fiber::finished() const { return impl_->done; }
bool Fiber::inside() const { return impl_->running; }

}  // namespace pc
