/* A program that calls one function which only the shared C library can
 * serve, chosen by CALL_<name>: what the link check must refuse. */
#include <stddef.h>

#if defined(CALL_getpwnam)
#include <pwd.h>
int main(void) { return getpwnam("root") != NULL; }
#elif defined(CALL_dlopen)
#include <dlfcn.h>
int main(void) { return dlopen("libm.so.6", RTLD_NOW) != NULL; }
#elif defined(CALL_iconv_open)
#include <iconv.h>
int main(void) { return iconv_open("UTF-8", "CP437") != (iconv_t)-1; }
#endif
