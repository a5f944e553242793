#pragma once
// Whether this build runs under AddressSanitizer and UndefinedBehaviorSanitizer (VELCARION_SANITIZE).

#include <QtTest>

namespace velcarion::test {
#ifdef VELCARION_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
} // namespace velcarion::test

// Skips the current test in the sanitized build; why says what the sanitizer's own run-time needs
// that the test takes away.
#define VELCARION_SKIP_WHEN_SANITIZED(why)                                                                 \
    do {                                                                                                   \
        if constexpr (velcarion::test::sanitized)                                                          \
            QSKIP(why);                                                                                    \
    } while (false)
