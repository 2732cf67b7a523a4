#pragma once

// Which sanitizer checks the build, for code that must step aside for one:
// ZOV_ADDRESS_SANITIZER and ZOV_THREAD_SANITIZER are 1 in such a build and
// 0 elsewhere. g++ says so by __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__,
// clang (14 and 16) only through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define ZOV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZOV_ADDRESS_SANITIZER
#define ZOV_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define ZOV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZOV_THREAD_SANITIZER 1
#endif
#endif
#ifndef ZOV_THREAD_SANITIZER
#define ZOV_THREAD_SANITIZER 0
#endif
