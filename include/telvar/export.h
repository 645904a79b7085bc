// Symbol export for libtelvar_tile. The library is built with hidden
// visibility; exactly its external interface carries TELVAR_EXPORT.

#ifndef TELVAR_EXPORT_H_
#define TELVAR_EXPORT_H_

#define TELVAR_EXPORT __attribute__((visibility("default")))

#endif  // TELVAR_EXPORT_H_
