/* A link library that forgets the terminating zero: it overwrites the whole buffer. */
#include <string.h>

static void fill(char *buffer) {
    size_t capacity = strlen(buffer) + 1;
    memset(buffer, 'X', capacity);
}

int GetDorvcVersion(char *buffer) {
    fill(buffer);
    return 0;
}

int GetVel58cVersion(char *buffer) {
    fill(buffer);
    return 0;
}
