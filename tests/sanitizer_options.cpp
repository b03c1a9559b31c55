// AddressSanitizer and UndefinedBehaviorSanitizer builds of the test
// programs load their suppressions (tests/ubsan.supp, tests/lsan.supp) by
// themselves, also in the children the tests start from the same program;
// options given at run time still take precedence.
extern "C" const char *__ubsan_default_options() { return "suppressions=" ZOV_UBSAN_SUPPRESSIONS; }
extern "C" const char *__lsan_default_options() { return "suppressions=" ZOV_LSAN_SUPPRESSIONS; }
