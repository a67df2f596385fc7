// Preloaded into the command by the fault tests: makes one kind of call fail,
// as chosen by QUORVEL_FAULT, to reach the failure paths that no input can.
// The command itself reads no environment; only this test library does.
//   alloc:N                  every allocation of exactly N bytes
//   secp256k1_context_create the curve context cannot be made
//   mutex_init, cond_init    pthread_mutex_init / pthread_cond_init
//   thread:K                 pthread_create from the (K+1)th call on
//   print_result             cJSON_Print on the main thread
//   worker_copy              cJSON_Duplicate off the main thread
//   worker_new               operator new off the main thread
//   madvise, mlock           madvise / mlock
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class Fault {
    none,
    alloc,
    context_create,
    mutex_init,
    cond_init,
    thread,
    print_result,
    worker_copy,
    worker_new,
    madvise,
    mlock
};

struct Setting {
    Fault fault = Fault::none;
    unsigned long value = 0;
};

Setting read_setting() {
    const char *text = std::getenv("QUORVEL_FAULT");
    if (text == nullptr) {
        return {};
    }
    static constexpr struct {
        const char *name;
        Fault fault;
    } kNames[] = {
        {"alloc:", Fault::alloc},
        {"secp256k1_context_create", Fault::context_create},
        {"mutex_init", Fault::mutex_init},
        {"cond_init", Fault::cond_init},
        {"thread:", Fault::thread},
        {"print_result", Fault::print_result},
        {"worker_copy", Fault::worker_copy},
        {"worker_new", Fault::worker_new},
        {"madvise", Fault::madvise},
        {"mlock", Fault::mlock},
    };
    for (const auto &entry : kNames) {
        const std::size_t length = std::strlen(entry.name);
        if (std::strncmp(text, entry.name, length) == 0) {
            return {entry.fault, std::strtoul(text + length, nullptr, 10)};
        }
    }
    return {};
}

// Read before main; getenv allocates nothing.
const Setting g_setting = read_setting();

bool active(Fault fault) {
    return g_setting.fault == fault;
}

bool fails_allocation(std::size_t size) {
    return active(Fault::alloc) && size == g_setting.value;
}

bool on_main_thread() {
    return syscall(SYS_gettid) == getpid();
}

// The definition this library hides, resolved on first use; two threads
// resolving at once store the same value.
template <typename F>
F next(F &slot, const char *name) {
    if (slot == nullptr) {
        slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    }
    return slot;
}

}  // namespace

// malloc is called while the dynamic linker and the sanitizers start, before
// dlsym can be used, so it goes straight to the allocator underneath.
#if defined(QUORVEL_SANITIZED_COMMAND)
extern "C" void *__interceptor_malloc(std::size_t size);
#define real_malloc __interceptor_malloc
#else
extern "C" void *__libc_malloc(std::size_t size);
#define real_malloc __libc_malloc
#endif

extern "C" {

void *malloc(std::size_t size) {
    return fails_allocation(size) ? nullptr : real_malloc(size);
}

void *secp256k1_context_create(unsigned int flags) {
    static void *(*real)(unsigned int) = nullptr;
    return active(Fault::context_create) ? nullptr : next(real, "secp256k1_context_create")(flags);
}

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *attr) {
    static int (*real)(pthread_mutex_t *, const pthread_mutexattr_t *) = nullptr;
    return active(Fault::mutex_init) ? EAGAIN : next(real, "pthread_mutex_init")(mutex, attr);
}

int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) {
    static int (*real)(pthread_cond_t *, const pthread_condattr_t *) = nullptr;
    return active(Fault::cond_init) ? ENOMEM : next(real, "pthread_cond_init")(cond, attr);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *),
                   void *arg) {
    static int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) = nullptr;
    static std::atomic<unsigned long> calls{0};
    if (active(Fault::thread) && calls.fetch_add(1) >= g_setting.value) {
        return EAGAIN;
    }
    return next(real, "pthread_create")(thread, attr, routine, arg);
}

char *cJSON_Print(const cJSON *item) {
    static char *(*real)(const cJSON *) = nullptr;
    return active(Fault::print_result) && on_main_thread() ? nullptr
                                                           : next(real, "cJSON_Print")(item);
}

int madvise(void *address, std::size_t length, int advice) {
    static int (*real)(void *, std::size_t, int) = nullptr;
    if (active(Fault::madvise)) {
        errno = EINVAL;
        return -1;
    }
    return next(real, "madvise")(address, length, advice);
}

int mlock(const void *address, std::size_t length) {
    static int (*real)(const void *, std::size_t) = nullptr;
    if (active(Fault::mlock)) {
        errno = ENOMEM;
        return -1;
    }
    return next(real, "mlock")(address, length);
}

cJSON *cJSON_Duplicate(const cJSON *item, cJSON_bool recurse) {
    static cJSON *(*real)(const cJSON *, cJSON_bool) = nullptr;
    if (active(Fault::worker_copy) && !on_main_thread()) {
        return nullptr;
    }
    return next(real, "cJSON_Duplicate")(item, recurse);
}

}  // extern "C"

namespace {

bool fails_new(std::size_t size) {
    return fails_allocation(size) || (active(Fault::worker_new) && !on_main_thread());
}

}  // namespace

// The sanitizers' and the C++ runtime's allocators do not go through malloc.
void *operator new(std::size_t size) {
    static void *(*real)(std::size_t) = nullptr;
    if (fails_new(size)) {
        throw std::bad_alloc();
    }
    return next(real, "_Znwm")(size);
}

void *operator new[](std::size_t size) {
    static void *(*real)(std::size_t) = nullptr;
    if (fails_new(size)) {
        throw std::bad_alloc();
    }
    return next(real, "_Znam")(size);
}

void *operator new(std::size_t size, const std::nothrow_t &tag) noexcept {
    static void *(*real)(std::size_t, const std::nothrow_t &) = nullptr;
    return fails_new(size) ? nullptr : next(real, "_ZnwmRKSt9nothrow_t")(size, tag);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
    static void *(*real)(std::size_t, const std::nothrow_t &) = nullptr;
    return fails_new(size) ? nullptr : next(real, "_ZnamRKSt9nothrow_t")(size, tag);
}
