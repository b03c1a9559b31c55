// ThreadSanitizer builds of the test programs load their suppressions
// (tests/tsan.supp) by themselves, also in the children the tests start
// from the same program; TSAN_OPTIONS given at run time still take
// precedence.
extern "C" const char *__tsan_default_options() { return "suppressions=" ZOV_TSAN_SUPPRESSIONS; }
