// llvmpipe's render threads synchronise with the GL calls of the main thread
// through code ThreadSanitizer does not see (Mesa is not instrumented), so a
// read-back's fence looks like a race inside the driver. Only reports with a
// frame inside the driver are dropped; races in our code stay reported. Read
// by ThreadSanitizer at start-up; no other build looks at it.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }
