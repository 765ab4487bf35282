// Linked into every program of a sanitizer build only. Libraries are never unloaded there, so
// that LeakSanitizer, which reports at exit, can still name the library a leak was made in (the
// GL driver is unloaded when the window closes; its leaks would read "unknown module" and could
// not be told apart from ours by the suppression file, tools/lsan.supp).
extern "C" int dlclose(void* handle) {
    (void)handle;
    return 0;
}
