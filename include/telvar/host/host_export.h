// Symbol export for the host framework stand-in library (libtelvar_host).

#ifndef TELVAR_HOST_HOST_EXPORT_H_
#define TELVAR_HOST_HOST_EXPORT_H_

#define OSTREL_EXPORT __attribute__((visibility("default")))

#endif  // TELVAR_HOST_HOST_EXPORT_H_
