// Allocations that libraries keep for the life of the process on purpose; they are theirs, not
// ours, so the leak checker of the sanitizer builds passes over them. Read only by those builds.
//   - ONNX Runtime keeps a few bytes of its environment's set-up (the environment lives until
//     the process ends, by design).
//   - The HEVC encoder behind libheif (x265), used to make test fixtures, keeps an allocation.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libonnxruntime.so.1\n"
           "leak:libx265.so\n";
}
