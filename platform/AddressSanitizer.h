#pragma once

// Whether this build runs under AddressSanitizer (GCC says it one way, Clang another); when
// it does, the sanitizer's own interface comes with it.
#if defined(__SANITIZE_ADDRESS__)
#define PELMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORA_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef PELMORA_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif
