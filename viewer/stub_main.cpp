/*
 * Supplies a fallback tolmec_main; a strong definition overrides it at link time.
 */
#include "viewer/viewer.h"
__attribute__((weak)) int tolmec_main(int, char**, int) { return 0; }
