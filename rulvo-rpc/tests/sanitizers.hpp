#pragma once
// What a test may expect of time and memory in a sanitizer build: AddressSanitizer and UBSan make the code several
// times slower, and ASan owns the allocator (it keeps freed blocks in quarantine, so the resident size grows while
// the heap in use does not, and glibc's own figures stay at zero).
#include <malloc.h>

#include <chrono>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RULVO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RULVO_TEST_ASAN 1
#endif
#endif
#ifdef RULVO_TEST_ASAN
// The sanitizer runtime's own count; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace rulvo_test {

#ifdef RULVO_TEST_ASAN
inline constexpr bool under_sanitizer = true;
#else
inline constexpr bool under_sanitizer = false;
#endif

// How many times longer a timed step may take: an unoptimised ASan build runs this code about five times slower.
inline constexpr int sanitizer_slowdown = under_sanitizer ? 8 : 1;

template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * sanitizer_slowdown;
}

// Bytes of heap handed out and not given back, from whichever allocator runs the build.
inline std::size_t heap_in_use() {
#ifdef RULVO_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return ::mallinfo2().uordblks;
#endif
}

}  // namespace rulvo_test
