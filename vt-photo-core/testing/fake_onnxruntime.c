/* A stand-in for a broken ONNX Runtime library, built in one of four variants for the runtime's
 * load-failure tests:
 *   FAKE_NO_EXPORT   a shared library without OrtGetApiBase;
 *   FAKE_NULL_BASE   OrtGetApiBase answers NULL;
 *   FAKE_TOO_OLD     an API base of version "1.16.3" that has no table for levels above 16;
 *   FAKE_NO_VERSION  the same, reporting no version text at all. */
#include <stddef.h>
#include <stdint.h>

struct FakeApiBase {
    const void* (*get_api)(uint32_t version);
    const char* (*get_version_string)(void);
};

#if defined(FAKE_NO_EXPORT)
int fake_onnxruntime_marker(void) { return 1; }
#elif defined(FAKE_NULL_BASE)
const struct FakeApiBase* OrtGetApiBase(void) { return NULL; }
#else
static const int old_table[1] = {0};
static const void* get_api(uint32_t version) { return version <= 16 ? (const void*)old_table : NULL; }
#if defined(FAKE_NO_VERSION)
static const char* get_version_string(void) { return NULL; }
#else
static const char* get_version_string(void) { return "1.16.3"; }
#endif
static const struct FakeApiBase base = {get_api, get_version_string};
const struct FakeApiBase* OrtGetApiBase(void) { return &base; }
#endif
