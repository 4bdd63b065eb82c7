#pragma once
// Whether this build runs under AddressSanitizer: a fault signal then goes on
// to the sanitizer's own handler, and a test that sends one expects that.

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

}  // namespace test_support
