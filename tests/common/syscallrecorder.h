/* What the test program asked of the system, in order: see syscallrecorder.c. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum recorded_kind { RECORDED_FSYNC, RECORDED_RENAME };

struct recorded_call {
    enum recorded_kind kind;
    unsigned long long dev, ino; /* the file synced, or the file renamed; 0 when unknown */
    char to[512];                /* a rename's new name, with its folder */
};

void recorder_start(void);
void recorder_stop(void);
int recorder_count(void);
const struct recorded_call *recorder_call(int i);

#ifdef __cplusplus
}
#endif
