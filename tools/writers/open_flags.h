// open() and close() with the flags the writers and the CLI use, on POSIX
// and on the Windows C runtime (which has no O_NOFOLLOW or O_CLOEXEC and
// wants O_BINARY): the flags a platform lacks are 0 there.
#pragma once

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#define TAMRAK_CLOSE _close
#define TAMRAK_OPEN _open
#else
#include <unistd.h>
#define TAMRAK_CLOSE ::close
#define TAMRAK_OPEN ::open
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
