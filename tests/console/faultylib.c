/* A link library that misbehaves: it forgets the terminating zero (it overwrites the whole
   buffer) and it lists names that are paths. */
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

/* File names that are paths: a library's names are data, never paths. Records of 16
   characters, 8 of name. */
int ListFiles(const char *pattern, char *list) {
    (void)pattern;
    static const char records[] = "../../x         "
                                  "/etc/x          "
                                  "..              "
                                  "a\001b            ";
    memcpy(list, records, sizeof records - 1);
    return 4;
}
