/// Linkage and attribute macros shared by the public headers.
#pragma once

/// Marks what a shared library exports; everything else is hidden.
#define KW_API __attribute__((visibility("default")))

/// Has the compiler check a printf-style format against its arguments.
#define KW_PRINTF(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

#ifdef __cplusplus
#define KW_BEGIN_C extern "C" {
#define KW_END_C }
#else
#define KW_BEGIN_C
#define KW_END_C
#endif
