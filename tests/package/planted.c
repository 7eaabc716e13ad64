/* A library planted in a shared folder under the names of libraries the programs load.
   Loaded by mistake, it leaves a mark in the folder named by PLANTED_MARK. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
    const char *mark = getenv("PLANTED_MARK");
    if (!mark)
        return;
    int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd >= 0) {
        (void)write(fd, "loaded\n", 7);
        close(fd);
    }
}
