/* Records fsync, fdatasync and rename calls of the test program in the order they are made,
 * each with the file they concern (device and inode), then makes the real call. Linked into
 * the test program, whose definitions take the place of the C library's for every call in
 * the process, including those of the library under test. */
#define _GNU_SOURCE
#include "syscallrecorder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static struct recorded_call calls[256];
static int count;
static int recording;

void recorder_start(void) {
    count = 0;
    recording = 1;
}

void recorder_stop(void) { recording = 0; }

int recorder_count(void) { return count; }

const struct recorded_call *recorder_call(int i) { return i >= 0 && i < count ? &calls[i] : NULL; }

static void note(enum recorded_kind kind, const struct stat *st, int known, const char *to) {
    if (!recording || count >= (int)(sizeof calls / sizeof calls[0]))
        return;
    struct recorded_call *c = &calls[count++];
    memset(c, 0, sizeof *c);
    c->kind = kind;
    if (known) {
        c->dev = (unsigned long long)st->st_dev;
        c->ino = (unsigned long long)st->st_ino;
    }
    if (to)
        snprintf(c->to, sizeof c->to, "%s", to);
}

static void noteFd(enum recorded_kind kind, int fd) {
    struct stat st;
    note(kind, &st, fstat(fd, &st) == 0, NULL);
}

/* The file a rename moves, looked at before it moves, and the whole name it gets. */
static void noteRename(int fromDir, const char *from, int toDir, const char *to) {
    struct stat st;
    char whole[512];
    const int known = fstatat(fromDir, from, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (toDir != AT_FDCWD && to[0] != '/') {
        char link[64], folder[448];
        snprintf(link, sizeof link, "/proc/self/fd/%d", toDir);
        const ssize_t n = readlink(link, folder, sizeof folder - 1);
        folder[n > 0 ? n : 0] = '\0';
        snprintf(whole, sizeof whole, "%s/%s", folder, to);
        to = whole;
    }
    note(RECORDED_RENAME, &st, known, to);
}

/* The C library's call of that name, looked up once, after noting the call. */
static int synced(int (**real)(int), const char *name, int fd) {
    if (!*real)
        *real = (int (*)(int))dlsym(RTLD_NEXT, name);
    noteFd(RECORDED_FSYNC, fd);
    return (*real)(fd);
}

int fsync(int fd) {
    static int (*real)(int);
    return synced(&real, "fsync", fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    return synced(&real, "fdatasync", fd);
}

int rename(const char *from, const char *to) {
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    noteRename(AT_FDCWD, from, AT_FDCWD, to);
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    noteRename(fromDir, from, toDir, to);
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) {
    static int (*real)(int, const char *, int, const char *, unsigned int);
    if (!real)
        real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    noteRename(fromDir, from, toDir, to);
    return real(fromDir, from, toDir, to, flags);
}
