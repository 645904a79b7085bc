// Symbol export for the host framework stand-in library (libtelvar_host).

#ifndef HOST_HOST_EXPORT_H_
#define HOST_HOST_EXPORT_H_

#define OSTREL_EXPORT __attribute__((visibility("default")))

#endif  // HOST_HOST_EXPORT_H_
