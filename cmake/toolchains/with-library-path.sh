#!/bin/sh
# with-library-path.sh DIR PROGRAM [ARG...]: runs PROGRAM with DIR put in
# front of LD_LIBRARY_PATH, keeping what the caller set there. The runner of
# the i686 toolchain: the target's own libraries for a natively run program.
dir=$1
shift
LD_LIBRARY_PATH=$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
exec "$@"
